// A scriptable stand-in for the program's side of the channel.
import type { EventHandler, HostTransport } from "../host/channel";
import { HostError } from "../host/hostError";

/** A handler's answer that fails the call with `value`: the program's sentence or object. */
export class HostFailure {
  constructor(readonly value: unknown) {}
}

export function hostFailure(value: unknown): HostFailure {
  return new HostFailure(value);
}

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export class FakeHost implements HostTransport {
  readonly calls: { cmd: string; args: Record<string, unknown> }[] = [];
  private readonly commands = new Map<string, CommandHandler>();
  private handler: EventHandler | null = null;

  readonly assetToken = "asset-token";

  constructor(readonly label = "main") {}

  /**
   * Answers `cmd` with the handler's value, or fails it as the program would when the value is
   * a `hostFailure`. A handler that throws rejects the call with what it threw, as a broken
   * channel would.
   */
  on(cmd: string, handler: CommandHandler): this {
    this.commands.set(cmd, handler);
    return this;
  }

  callsOf(cmd: string) {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  async invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    const handler = this.commands.get(cmd);
    if (!handler) throw new HostError(cmd, `Command ${cmd} not found`);
    const answer = await handler(args);
    if (answer instanceof HostFailure) throw new HostError(cmd, answer.value);
    return answer;
  }

  openEvents(handler: EventHandler): void {
    this.handler = handler;
  }

  /** Delivers an event as the window's stream would. */
  push(event: string, payload: unknown): void {
    this.handler?.(event, payload);
  }
}
