// HTTP requests performed by the program on the page's behalf (the shell's HTTP facility),
// so the cloud service is reached through the program's own network stack and URL scope.
import { hostInvoke } from "../host/bridge";
import type { HttpResponseHead } from "../host/commands";

export interface ShellRequest {
  method: string;
  headers: [string, string][];
  body: string | null;
  signal?: AbortSignal;
}

export interface ShellResponse {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  text(): Promise<string>;
}

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("Request cancelled", "AbortError");
}

function decodeBase64Utf8(base64: string): string {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return new TextDecoder().decode(bytes);
}

export async function shellFetch(url: string, request: ShellRequest): Promise<ShellResponse> {
  const { signal } = request;
  if (signal?.aborted) throw abortError(signal);
  const rid = await hostInvoke("plugin:http|fetch", {
    clientConfig: { method: request.method, url, headers: request.headers, data: request.body },
  });
  const cancel = () => {
    hostInvoke("plugin:http|fetch_cancel", { rid }).catch(() => undefined);
  };
  if (signal?.aborted) {
    cancel();
    throw abortError(signal);
  }
  signal?.addEventListener("abort", cancel, { once: true });
  let answer: HttpResponseHead;
  try {
    answer = await hostInvoke("plugin:http|fetch_send", { rid });
  } catch (error) {
    if (signal?.aborted) throw abortError(signal);
    throw error;
  } finally {
    signal?.removeEventListener("abort", cancel);
  }
  let body: Promise<string> | null = null;
  return {
    status: answer.status,
    statusText: answer.statusText,
    url: answer.url,
    headers: answer.headers,
    text: () => (body ??= hostInvoke("plugin:http|fetch_read_body", { rid }).then(decodeBase64Utf8)),
  };
}
