// Importing bar files the user picked in the desktop's file dialog, through the host's own
// bar-file reader; the page only ever holds the dialog's token.
import { runBridge, type FileChoice } from "@/host/bridge";
import { runJson, type RunOptions } from "@/host/client";
import type { BarFileImportResult } from "@/host/documents";

export interface ImportOptions {
  code?: string;
  name?: string;
  adjustment?: string;
}

/** Opens the dialog; null when the user cancelled or the window has no dialog. */
export async function chooseBarFiles(folder: boolean): Promise<FileChoice | null> {
  const road = runBridge();
  if (!road) throw new Error("文件对话框只在桌面程序中可用");
  return road.chooseFiles({ folder, title: folder ? "选择日线文件夹" : "选择日线文件" });
}

/** The options document of the import; empty fields are left out so the host's defaults apply. */
export function importOptionsJson(options: ImportOptions): string {
  const document: Record<string, string> = {};
  for (const key of ["code", "name", "adjustment"] as const) {
    const value = options[key]?.trim();
    if (value) document[key] = value;
  }
  return JSON.stringify(document);
}

export function importChosenFiles(choice: FileChoice, options: ImportOptions, run: RunOptions): Promise<BarFileImportResult> {
  return runJson<BarFileImportResult>("quant_import_bar_files", [choice.token, importOptionsJson(options)], run);
}
