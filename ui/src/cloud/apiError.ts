// The one error type of cloud requests, with the sentence a view shows for it.
import { HostError } from "../host/hostError";

export type ApiErrorKind = "offline" | "unauthorized" | "forbidden" | "not_found" | "rate_limited" | "server" | "client";

export function kindForStatus(status: number): ApiErrorKind {
  if (status === 0) return "offline";
  if (status === 401) return "unauthorized";
  if (status === 403) return "forbidden";
  if (status === 404) return "not_found";
  if (status === 429) return "rate_limited";
  if (status >= 500) return "server";
  return "client";
}

function textForKind(kind: ApiErrorKind, code: string | undefined): string {
  switch (kind) {
    case "offline":
      return "Can't reach Vantlecor. Check your connection.";
    case "unauthorized":
      return "Your session expired. Please sign in again.";
    case "forbidden":
      return "You don't have permission for that.";
    case "not_found":
      return "That resource isn't available.";
    case "rate_limited":
      return "Slow down a moment — too many requests. Try again shortly.";
    case "server":
      return "Something went wrong on our end. Please try again.";
    case "client":
      return code !== undefined ? `Request failed (${code}).` : "Request failed.";
  }
}

function nonBlank(value: unknown): string | undefined {
  return typeof value === "string" && value.trim() !== "" ? value : undefined;
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export class ApiError extends Error {
  readonly status: number;
  readonly body: string;
  readonly code: string | undefined;
  readonly kind: ApiErrorKind;
  readonly userMessage: string;

  constructor(status: number, body: string, code?: string, kind?: ApiErrorKind) {
    super(code !== undefined ? `API ${status} [${code}]` : `API ${status}`);
    this.name = "ApiError";
    this.status = status;
    this.body = body;
    this.code = code;
    this.kind = kind ?? kindForStatus(status);
    const reply = parseJson(body) as { message?: unknown; error?: unknown } | null | undefined;
    const fromReply = reply && typeof reply === "object" ? (nonBlank(reply.message) ?? nonBlank(reply.error)) : undefined;
    this.userMessage = fromReply ?? textForKind(this.kind, code);
  }
}

/** The string `code` of a JSON reply, if it has one. */
export function replyCode(body: string): string | undefined {
  const reply = parseJson(body) as { code?: unknown } | null | undefined;
  return reply && typeof reply === "object" && typeof reply.code === "string" ? reply.code : undefined;
}

export const defaultErrorFallback = "Something went wrong. Please try again.";

export function errorMessage(error: unknown, fallback: string = defaultErrorFallback): string {
  return error instanceof ApiError ? error.userMessage : fallback;
}

/** Like `errorMessage`, but a host command's non-blank sentence (or such a string) is the message itself. */
export function errorMessageOrText(error: unknown, fallback: string = defaultErrorFallback): string {
  const sentence = error instanceof HostError && error.isSentence ? error.message : error;
  if (typeof sentence === "string" && sentence.trim() !== "") return sentence.trim();
  return errorMessage(error, fallback);
}

export function isOfflineError(error: unknown): boolean {
  return error instanceof ApiError && error.kind === "offline";
}

export function offlineAwareMessage(error: unknown, fallback = "Couldn't load that. Please try again."): string {
  if (isOfflineError(error)) return "You're offline. We'll load this when you're back online.";
  return errorMessage(error, fallback);
}
