// Saving a page's export (CSV of a table, say) through the host's export folder.
import { callJson } from "@/host/client";
import { notify, showError } from "./notices";

export async function saveExport(fileName: string, content: string): Promise<void> {
  try {
    const answer = await callJson<{ path: string }>("save_export_file", fileName, content);
    notify("info", `已导出：${answer.path}`);
  } catch (e) {
    showError("导出", e);
  }
}
