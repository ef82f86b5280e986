// A form's failure: the host's refusal is kept as text beside the form; any other failure
// (the window's bridge, say) goes to the notices.
import { HostError } from "@/host/client";
import { showError } from "@/shell/notices";

export function refusalText(what: string, e: unknown): string {
  if (e instanceof HostError && e.kind === "refused") return e.message;
  showError(what, e);
  return "";
}
