// How every view reaches the program: commands, events, its own window and the shell's
// facilities (window operations, asset URLs, the opener, file dialogs, notifications). Every
// failed call rejects with a HostError.
import { LoopbackTransport, takeWindowContext, type HostTransport } from "./channel";
import type { ArgsParameter, CommandAnswer, FileDialogOptions, HostCommand } from "./commands";
import { toHostError } from "./hostError";

export { HostError } from "./hostError";
export type { FileDialogOptions } from "./commands";

let transport: HostTransport | null = null;
const listeners = new Map<string, Set<(payload: unknown) => void>>();

function host(): HostTransport {
  transport ??= new LoopbackTransport(takeWindowContext(window.location, window.history));
  return transport;
}

/** Takes the window's token out of the page address; the first bridge call does it too. */
export function connectHost(): void {
  host();
}

/** Replaces the channel (tests). Listeners registered so far are forgotten. */
export function setHostTransport(next: HostTransport): void {
  transport = next;
  listeners.clear();
}

function deliver(event: string, payload: unknown): void {
  for (const callback of [...(listeners.get(event) ?? [])]) {
    try {
      callback(payload);
    } catch (error) {
      console.warn(`listener of ${event} failed:`, error);
    }
  }
}

async function invokeOn<C extends HostCommand>(
  channel: HostTransport,
  cmd: C,
  ...[args]: ArgsParameter<C>
): Promise<CommandAnswer<C>> {
  try {
    return (await channel.invoke(cmd, args ?? {})) as CommandAnswer<C>;
  } catch (reason) {
    throw toHostError(cmd, reason);
  }
}

/** Invokes a program command with its camelCase arguments; rejects with a HostError. */
export function hostInvoke<C extends HostCommand>(cmd: C, ...args: ArgsParameter<C>): Promise<CommandAnswer<C>> {
  return invokeOn(host(), cmd, ...args);
}

/**
 * Invokes a command by a name known only at run time (the browser tests' window bridge); the
 * page's own code calls `hostInvoke`.
 */
export async function hostInvokeUnchecked(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  try {
    return await host().invoke(cmd, args);
  } catch (reason) {
    throw toHostError(cmd, reason);
  }
}

let nextHandlerId = 1;

/** Subscribes to a program event; resolves to the function that ends the subscription. */
export async function hostListen<T = unknown>(event: string, callback: (payload: T) => void): Promise<() => void> {
  const handler = nextHandlerId++;
  const channel = host();
  const eventId = await invokeOn(channel, "plugin:event|listen", { event, target: { kind: "Any" }, handler });
  const own = callback as (payload: unknown) => void;
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(own);
  channel.openEvents(deliver);
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    set.delete(own);
    if (set.size === 0 && listeners.get(event) === set) listeners.delete(event);
    invokeOn(channel, "plugin:event|unlisten", { event, eventId }).catch(() => undefined);
  };
}

/** Sends an event to every window, this one included. */
export async function hostEmit(event: string, payload?: unknown): Promise<void> {
  await hostInvoke("plugin:event|emit", { event, payload: payload ?? null });
}

/** Takes this window's events back to this page after another tab of it took them. */
export function resumeWindowEventsHere(): void {
  host().resumeEvents?.();
}

/** The label of the window this page runs in. */
export function windowLabel(): string {
  return host().label;
}

/** Tells the program the main window has painted, so it may show it. */
export async function reportMainWindowReady(): Promise<void> {
  await hostInvoke("main_window_ready");
}

export async function setWindowTitle(title: string): Promise<void> {
  await hostInvoke("plugin:window|set_title", { value: title });
}

/** null follows the system's theme. */
export async function setWindowTheme(theme: "light" | "dark" | null): Promise<void> {
  await hostInvoke("plugin:window|set_theme", { theme });
}

export async function startWindowDragging(): Promise<void> {
  await hostInvoke("plugin:window|start_dragging");
}

export interface WindowPosition {
  x: number;
  y: number;
}

/** Calls back with the window's new position whenever the program reports that it moved. */
export function onWindowMoved(callback: (position: WindowPosition) => void): Promise<() => void> {
  return hostListen<WindowPosition>("window:moved", callback);
}

/** A URL the page may load for a local file (only files inside the program's asset scope load). */
export function assetUrl(path: string): string {
  return `/asset/${encodeURIComponent(host().assetToken)}/${encodeURIComponent(path)}`;
}

/** Opens an address in the system browser, or in the named application. */
export async function openUrl(url: string, withApp?: string): Promise<void> {
  await hostInvoke("plugin:opener|open_url", withApp ? { url, with: withApp } : { url });
}

/** The chosen path, the chosen paths (with `multiple`), or null when the user cancelled. */
export async function openFileDialog(options: FileDialogOptions = {}): Promise<string | string[] | null> {
  return hostInvoke("plugin:dialog|open", { options });
}

// System notifications.

export async function isNotificationPermissionGranted(): Promise<boolean> {
  const decided = typeof Notification !== "undefined" ? Notification.permission : "default";
  if (decided !== "default") return decided === "granted";
  return hostInvoke("plugin:notification|is_permission_granted");
}

export async function requestNotificationPermission(): Promise<NotificationPermission> {
  if (typeof Notification === "undefined") return "denied";
  return Notification.requestPermission();
}

export async function sendNotification(title: string, body: string): Promise<void> {
  await hostInvoke("plugin:notification|notify", { options: { title, body } });
}

/** Checks, asks when needed, then shows; never fails. */
export async function showDesktopNotification(title: string, body: string): Promise<void> {
  try {
    let granted = await isNotificationPermissionGranted();
    if (!granted) granted = (await requestNotificationPermission()) === "granted";
    if (granted) await sendNotification(title, body);
  } catch {
    // Notifications are a courtesy; a failure never reaches the view.
  }
}
