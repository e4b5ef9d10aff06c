import { invoke } from './bridge';

/** The file's raw bytes; the host sends them base64-encoded. A file over `maxBytes` is refused unread ("too large: …"). */
export async function readFileBytes(path: string, maxBytes?: number): Promise<Uint8Array> {
  const b64 = await invoke<string>('fs.readTextFile', maxBytes === undefined ? { path } : { path, maxBytes });
  const bin = atob(b64);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

export const writeTextFile = (path: string, text: string) => invoke<void>('fs.writeTextFile', { path, text });
