// The interface settings the pages share: theme and the colour of rising prices, read from and
// saved to the host's interface settings and applied to the document as data attributes.
import { reactive } from "vue";
import { callJson } from "@/host/client";
import type { UiSettingsAnswer } from "@/host/documents";

export type Theme = "dark" | "light";
export type UpColor = "red" | "green";

export const settings = reactive({ theme: "dark" as Theme, upColor: "red" as UpColor });

function apply(): void {
  document.documentElement.dataset.theme = settings.theme;
  document.documentElement.dataset.up = settings.upColor;
}

/** Reads the stored settings; the defaults stay where none are stored or the host is absent. */
export async function loadSettings(): Promise<void> {
  try {
    const answer = await callJson<UiSettingsAnswer>("get_ui_settings");
    if (answer.settings?.theme === "light" || answer.settings?.theme === "dark") settings.theme = answer.settings.theme;
    if (answer.settings?.upColor === "green" || answer.settings?.upColor === "red") settings.upColor = answer.settings.upColor;
  } finally {
    apply();
  }
}

/** Changes and stores the settings; the host's refusal is thrown with its message. */
export async function saveSettings(change: Partial<typeof settings>): Promise<void> {
  Object.assign(settings, change);
  apply();
  await callJson<UiSettingsAnswer>("save_ui_settings", JSON.stringify({ theme: settings.theme, upColor: settings.upColor }));
}

/** The up/down colours as the charts need them (CSS variables resolved). */
export function marketColors(): { up: string; down: string; text: string; muted: string; grid: string; accent: string } {
  const style = getComputedStyle(document.documentElement);
  const read = (name: string, fallback: string) => style.getPropertyValue(name).trim() || fallback;
  return {
    up: read("--up", "#f2495c"),
    down: read("--down", "#2fbf71"),
    text: read("--text", "#e6ebf5"),
    muted: read("--muted", "#8a97b4"),
    grid: read("--grid", "#223052"),
    accent: read("--accent", "#3d8bfd"),
  };
}
