// The one error type of program commands. The program answers a failing command with an English
// sentence, or with a JSON object for the commands whose failure carries data (the session
// refresh answers {"kind": "network" | "rejected", "message": ...}); the page's channel turns
// either into a HostError, and so do its own failures (a refused call, a program gone away).

function describe(payload: unknown, cause: unknown): string {
  if (typeof payload === "string") return payload;
  if (payload !== null && typeof payload === "object") {
    const message = (payload as { message?: unknown }).message;
    if (typeof message === "string" && message.trim() !== "") return message;
  }
  if (payload === undefined && cause instanceof Error) return cause.message;
  try {
    return JSON.stringify(payload) ?? String(payload);
  } catch {
    return String(payload);
  }
}

export class HostError extends Error {
  /** The command that failed. */
  readonly command: string;
  /** What the program answered: its sentence or its object; undefined when no answer came. */
  readonly payload: unknown;
  /** The `kind` the program's object names, if it names one. */
  readonly kind: string | undefined;

  constructor(command: string, payload: unknown, options?: ErrorOptions) {
    super(describe(payload, options?.cause), options);
    this.name = "HostError";
    this.command = command;
    this.payload = payload;
    const kind = payload !== null && typeof payload === "object" ? (payload as { kind?: unknown }).kind : undefined;
    this.kind = typeof kind === "string" ? kind : undefined;
  }

  /** True when the program answered a sentence written for the person using it. */
  get isSentence(): boolean {
    return typeof this.payload === "string";
  }
}

/** `reason` as a HostError of `command`: itself when it is one, else the cause of one. */
export function toHostError(command: string, reason: unknown): HostError {
  if (reason instanceof HostError) return reason;
  if (reason instanceof Error) return new HostError(command, undefined, { cause: reason });
  return new HostError(command, reason);
}
