// The only module that touches the host's injected global.

interface VeloriaHost {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<unknown>;
}

declare global {
  interface Window {
    __veloriaHost?: VeloriaHost;
  }
}

const host: VeloriaHost | undefined = typeof window !== 'undefined' ? window.__veloriaHost : undefined;

/** True exactly when the page runs inside the native host. */
export const insideHost = host !== undefined;

export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  if (!host) return Promise.reject(new Error(`no host for ${command}`));
  return host.invoke(command, args) as Promise<T>;
}

export function listen(event: string, handler: (payload: unknown) => void): Promise<unknown> {
  if (!host) return Promise.reject(new Error(`no host for ${event}`));
  return host.listen(event, handler);
}
