// iCalendar text as a tree of components and properties: reading (unfolding, parameters,
// TEXT escapes) and writing (escaping, folding). Unknown properties stay in the tree.

export interface IcsParam {
  name: string;
  values: string[];
}

export interface IcsProperty {
  name: string;
  params: IcsParam[];
  /** The raw value, still escaped. */
  value: string;
}

export interface IcsComponent {
  name: string;
  props: IcsProperty[];
  comps: IcsComponent[];
}

/** A file the reader refuses; `reason` says why in a few words (for the console). */
export class IcsError extends Error {}

const MAX_DEPTH = 8;
const MAX_LINE = 1 << 20;

const LF = 0x0a;
const CR = 0x0d;

/**
 * Joins folded lines on the bytes, before decoding, so that a fold which split a UTF-8
 * sequence is repaired. Also reports NUL bytes, which no text calendar has.
 */
export function unfoldBytes(bytes: Uint8Array): Uint8Array {
  const out = new Uint8Array(bytes.length);
  let n = 0;
  const len = bytes.length;
  for (let i = 0; i < len; i++) {
    const b = bytes[i];
    if (b === 0) throw new IcsError('binary data');
    if (b === CR || b === LF) {
      let j = i + 1;
      if (b === CR && bytes[j] === LF) j++;
      const next = bytes[j];
      if (next === 0x20 || next === 0x09) {
        i = j; // drop the line break and the one white-space character after it
        continue;
      }
      out[n++] = LF;
      i = j - 1;
      continue;
    }
    out[n++] = b;
  }
  return out.subarray(0, n);
}

function splitParams(head: string, line: number): { name: string; params: IcsParam[] } {
  // head = NAME *(;PARAM=value[,value]) with quoted values allowed
  const params: IcsParam[] = [];
  let i = head.indexOf(';');
  const name = (i < 0 ? head : head.slice(0, i)).toUpperCase();
  if (!/^[A-Z0-9-]+$/.test(name)) throw new IcsError(`bad property name on line ${line}`);
  while (i >= 0 && i < head.length) {
    const eq = head.indexOf('=', i + 1);
    if (eq < 0) throw new IcsError(`bad parameter on line ${line}`);
    const pname = head.slice(i + 1, eq).toUpperCase();
    const values: string[] = [];
    let j = eq + 1;
    for (;;) {
      if (head[j] === '"') {
        const close = head.indexOf('"', j + 1);
        if (close < 0) throw new IcsError(`unclosed quote on line ${line}`);
        values.push(head.slice(j + 1, close));
        j = close + 1;
      } else {
        let k = j;
        while (k < head.length && head[k] !== ',' && head[k] !== ';') k++;
        values.push(head.slice(j, k));
        j = k;
      }
      if (head[j] === ',') {
        j++;
        continue;
      }
      break;
    }
    params.push({ name: pname, values });
    i = head[j] === ';' ? j : -1;
    if (i < 0 && j < head.length) throw new IcsError(`bad parameter on line ${line}`);
  }
  return { name, params };
}

/** Position of the colon that ends the name and parameters (colons inside quotes do not count). */
function valueColon(line: string): number {
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const c = line.charCodeAt(i);
    if (c === 0x22) quoted = !quoted;
    else if (c === 0x3a && !quoted) return i;
  }
  return -1;
}

/**
 * Parses unfolded text into its VCALENDAR components. Refuses what is not iCalendar, is cut
 * short, or nests components wrongly.
 */
export function parseICalendar(text: string): IcsComponent[] {
  const calendars: IcsComponent[] = [];
  const stack: IcsComponent[] = [];
  let pos = 0;
  let lineNo = 0;
  const len = text.length;
  while (pos < len) {
    let end = text.indexOf('\n', pos);
    if (end < 0) end = len;
    let line = text.slice(pos, end);
    pos = end + 1;
    lineNo++;
    if (line.endsWith('\r')) line = line.slice(0, -1);
    if (line === '') continue;
    if (line.length > MAX_LINE) throw new IcsError(`line ${lineNo} is too long`);
    const colon = valueColon(line);
    if (colon < 0) {
      if (stack.length === 0 && calendars.length === 0) throw new IcsError('not iCalendar');
      // Some writers leave stray lines; a line without a value inside a component is dropped.
      if (stack.length === 0) continue;
      continue;
    }
    const { name, params } = splitParams(line.slice(0, colon), lineNo);
    const value = line.slice(colon + 1);
    if (name === 'BEGIN') {
      const cname = value.trim().toUpperCase();
      if (!/^[A-Z0-9-]+$/.test(cname)) throw new IcsError(`bad component name on line ${lineNo}`);
      if (stack.length === 0 && cname !== 'VCALENDAR') throw new IcsError('not iCalendar');
      if (stack.length >= MAX_DEPTH) throw new IcsError('components nested too deeply');
      if (stack.some((c) => c.name === cname)) throw new IcsError(`${cname} inside ${cname} on line ${lineNo}`);
      const comp: IcsComponent = { name: cname, props: [], comps: [] };
      if (stack.length) stack[stack.length - 1].comps.push(comp);
      else calendars.push(comp);
      stack.push(comp);
    } else if (name === 'END') {
      const cname = value.trim().toUpperCase();
      const open = stack.pop();
      if (!open || open.name !== cname) throw new IcsError(`END:${cname} does not close ${open?.name ?? 'anything'} on line ${lineNo}`);
    } else if (stack.length === 0) {
      if (calendars.length === 0) throw new IcsError('not iCalendar');
      // Text after the last END:VCALENDAR is ignored.
    } else {
      stack[stack.length - 1].props.push({ name, params, value });
    }
  }
  if (stack.length) throw new IcsError(`file ends inside ${stack[stack.length - 1].name}`);
  if (calendars.length === 0) throw new IcsError('not iCalendar');
  return calendars;
}

export function unescapeText(v: string): string {
  if (!v.includes('\\')) return v;
  return v.replace(/\\([\\;,nN])/g, (_, c: string) => (c === 'n' || c === 'N' ? '\n' : c));
}

export function escapeText(v: string): string {
  return v.replace(/\r\n?/g, '\n').replace(/[\\;,\n]/g, (c) => (c === '\n' ? '\\n' : '\\' + c));
}

export function param(p: IcsProperty, name: string): string | undefined {
  return p.params.find((x) => x.name === name)?.values[0];
}

export function prop(c: IcsComponent, name: string): IcsProperty | undefined {
  return c.props.find((p) => p.name === name);
}

export function props(c: IcsComponent, name: string): IcsProperty[] {
  return c.props.filter((p) => p.name === name);
}

const encoder = new TextEncoder();

/**
 * Folds one content line at 75 octets, never inside a UTF-8 sequence (nor between the halves
 * of a surrogate pair), with CRLF line ends.
 */
export function foldLine(line: string): string {
  if (line.length <= 75 && !/[^\x00-\x7f]/.test(line)) return line + '\r\n';
  let out = '';
  let octets = 0;
  let limit = 75;
  for (const ch of line) {
    const size = ch.length === 2 ? 4 : encoder.encode(ch).length;
    if (octets + size > limit) {
      out += '\r\n ';
      octets = 0;
      limit = 74; // the leading space counts
    }
    out += ch;
    octets += size;
  }
  return out + '\r\n';
}

/** Quotes a parameter value when it holds characters that end one. */
export function paramValue(v: string): string {
  const clean = v.replace(/["\r\n]/g, '');
  return /[;:,]/.test(clean) ? `"${clean}"` : clean;
}
