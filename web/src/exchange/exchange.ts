import { saveDialog, openDialog, type FileFilter } from '../host/dialog';
import { readFileBytes, writeTextFile } from '../host/fs';
import { dateKey } from '../model/dates';
import { label } from '../model/i18n';
import { cutText } from '../model/html';
import { cleanNewMembers, MAX_COUNT } from '../model/rules';
import { appendEvents, eventColors, events, fitTexts, newEventId, replaceEvents, storedMembers, wholeList, type CalendarEvent } from '../model/store';
import { saveFailed } from '../interaction/changes';
import { showToast, type Toast } from '../interaction/toasts';
import type { IcsImport, ImportPlan } from './ics';
import { lastDay, lunarDays } from './icsModel';

const jsonFilter: FileFilter = { name: 'JSON', extensions: ['json'] };
const icsFilter = (): FileFilter => ({ name: label('f.ics'), extensions: ['ics'] });
/** Larger files are refused before anything is read into the model (our own export of 100,000 events with 1 KB descriptions is about 125 MB). */
export const MAX_IMPORT_BYTES = 160 * 1024 * 1024;
/** Files above this size show a progress note while they are read. */
const SLOW_BYTES = 1024 * 1024;
const DATE_SHAPE = /^[0-9]{4}-[0-9]{2}-[0-9]{2}$/;
const TIME_SHAPE = /^[0-9]{2}:[0-9]{2}$/;
const REPEATS = ['none', 'daily', 'weekly', 'monthly', 'yearly'];
const REMINDS = [-1, 0, 5, 15, 30, 60];

/** Two-space indented JSON, LF line ends, no final newline; events in their stored member order. */
export function serializeEventFile(list: readonly CalendarEvent[]): string {
  return JSON.stringify({ app: 'veloria-calendar', version: 1, events: list }, ['app', 'version', 'events', ...storedMembers], 2);
}

/** UTF-8 with a leading byte-order mark dropped and invalid sequences turned into U+FFFD. */
export function decodeUtf8(bytes: Uint8Array): string {
  return new TextDecoder('utf-8').decode(bytes);
}

const blank = (v: unknown) => v === undefined || v === null || v === false || v === 0 || v === '';
const text = (v: unknown) => (typeof v === 'string' ? v : blank(v) ? '' : String(v));

function normalise(s: Record<string, unknown>, taken: Set<string>): CalendarEvent {
  const id = typeof s.id === 'string' && s.id !== '' && !taken.has(s.id) ? s.id : newEventId(taken);
  const allDay = !blank(s.allDay);
  const record: CalendarEvent = {
    id,
    title: cutText(s.title as string, 120),
    loc: text(s.loc),
    desc: text(s.desc),
    date: s.date as string,
    allDay,
    start: allDay ? '' : typeof s.start === 'string' && TIME_SHAPE.test(s.start) ? s.start : '09:00',
    end: allDay ? '' : typeof s.end === 'string' && TIME_SHAPE.test(s.end) ? s.end : '',
    color: (eventColors as readonly unknown[]).includes(s.color) ? (s.color as string) : eventColors[0],
    repeat: REPEATS.includes(s.repeat as string) ? (s.repeat as string) : 'none',
    remind: typeof s.remind === 'number' && REMINDS.includes(s.remind) ? s.remind : -1,
  };
  // Later members only when used and valid, so a record of the first format stays as it was.
  return Object.assign(record, cleanNewMembers(s, record));
}

/**
 * The records a file would add, checked and normalised, or null when the file is not an event file.
 * `takenIds` holds the ids already in use; ids given out here are added to it.
 */
export function parseEventFile(source: string, takenIds: Set<string>): CalendarEvent[] | null {
  let top: unknown;
  try {
    top = JSON.parse(source);
  } catch {
    return null;
  }
  const list = Array.isArray(top)
    ? top
    : top !== null && typeof top === 'object' && Array.isArray((top as { events?: unknown }).events)
      ? ((top as { events: unknown[] }).events)
      : null;
  if (!list) return null;
  const out: CalendarEvent[] = [];
  // The file's ids as they came and as they were given, so replaced occurrences find their series.
  const renamed = new Map<string, string>();
  for (const s of list) {
    if (s === null || typeof s !== 'object') continue;
    const r = s as Record<string, unknown>;
    if (typeof r.title !== 'string' || typeof r.date !== 'string' || !DATE_SHAPE.test(r.date)) continue;
    const record = normalise(r, takenIds);
    takenIds.add(record.id);
    if (typeof r.id === 'string' && !renamed.has(r.id)) renamed.set(r.id, record.id);
    out.push(record);
  }
  for (const record of out) {
    if (record.series === undefined) continue;
    const series = renamed.get(record.series);
    // A replaced occurrence whose series is not in the file stands alone.
    if (series !== undefined && series !== record.id) record.series = series;
    else {
      delete record.series;
      delete record.orig;
    }
  }
  return out;
}

export type ExportFormat = 'json' | 'ics';

/**
 * The .ics reader and writer, fetched the first time a calendar file is read or written. It is a
 * build entry of its own at a fixed name beside the page's script, so the first load carries no
 * loader for it: a plain dynamic import of a name the bundler leaves alone.
 */
const icsScript = './ics.js';
const loadIcs = () => import(/* @vite-ignore */ icsScript) as Promise<typeof import('./ics')>;

/** Whether the bytes are an iCalendar stream (its content decides, not the file's name). */
export function isICalendar(bytes: Uint8Array): boolean {
  const head = decodeUtf8(bytes.subarray(0, 64)).replace(/^\s+/, '');
  return /^BEGIN:VCALENDAR\r?\n/i.test(head) || /^BEGIN:VCALENDAR$/i.test(head);
}

/**
 * Writes every event to a file. The save dialog offers both formats, the button's own first
 * with a matching suggested name; the chosen file's extension decides, else the button's format.
 */
export async function exportEvents(format: ExportFormat = 'json'): Promise<void> {
  try {
    const name = `veloria-calendar-${dateKey(new Date())}.${format}`;
    const path = await saveDialog(name, format === 'ics' ? [icsFilter(), jsonFilter] : [jsonFilter, icsFilter()]);
    if (!path) return;
    const ext = /\.([^./\\]+)$/.exec(path)?.[1]?.toLowerCase();
    const chosen: ExportFormat = ext === 'ics' || ext === 'ical' || ext === 'ifb' ? 'ics' : ext === 'json' ? 'json' : format;
    // Just after the start only the days shown may be read yet.
    if (!(await wholeList())) throw new Error('the list could not be read whole');
    let text: string;
    let count = events.length;
    if (chosen === 'ics') {
      const ics = await loadIcs();
      const out = ics.writeICalendar(events, { now: new Date(), lunarDays, lastDay });
      text = out.text;
      count = out.count;
    } else text = serializeEventFile(events);
    await writeTextFile(path, text);
    showToast(label('exported').replace('{n}', String(count)));
  } catch (err) {
    console.error('export', err);
    showToast(label('exportBad'));
  }
}

/** "Imported N events", with what was changed on the way in brackets. */
function importedText(n: number, notes: string[]): string {
  const head = label('imported').replace('{n}', String(n));
  return notes.length ? `${head} (${notes.join(', ')})` : head;
}

export async function importEvents(): Promise<void> {
  let bytes: Uint8Array;
  try {
    const path = await openDialog([{ name: label('f.cal'), extensions: ['ics', 'json'] }]);
    if (!path) return;
    bytes = await readFileBytes(path, MAX_IMPORT_BYTES);
  } catch (err) {
    console.warn('import', err);
    showToast(label(String((err as Error)?.message ?? err).startsWith('too large') ? 'ics.big' : 'importBad'));
    return;
  }
  if (bytes.length > MAX_IMPORT_BYTES) {
    console.warn('import', `file of ${bytes.length} bytes`);
    showToast(label('ics.big'));
    return;
  }
  // An import is merged with, and may replace, the whole list: not only the days read first.
  if (!(await wholeList())) return saveFailed();
  if (isICalendar(bytes)) return importICalendar(bytes);
  let records: CalendarEvent[] | null;
  try {
    records = parseEventFile(decodeUtf8(bytes), new Set(events.map((e) => e.id)));
    if (!records) throw new Error('not an event file');
  } catch (err) {
    console.warn('import', err);
    showToast(label('importBad'));
    return;
  }
  const shortened = records.filter(fitTexts).length;
  // Nothing claims an import that did not reach storage.
  if (!(await appendEvents(records, { backup: true }))) return saveFailed();
  showToast(importedText(records.length, shortened ? [label('ics.simpl').replace('{n}', String(shortened))] : []));
}

async function importICalendar(bytes: Uint8Array): Promise<void> {
  // A large file is read in steps under a note that counts up; the note stays until the reading ends.
  const note = bytes.length > SLOW_BYTES ? showToast(label('ics.reading'), undefined, undefined, 10 * 60_000) : undefined;
  try {
    await importICalendarWith(bytes, note);
  } finally {
    note?.dismiss();
  }
}

async function importICalendarWith(bytes: Uint8Array, note: Toast | undefined): Promise<void> {
  let plan: ImportPlan;
  let read: IcsImport;
  try {
    const ics = await loadIcs();
    try {
      const progress = (share: number) => note!.say(label('ics.readingAt').replace('{p}', String(Math.floor(share * 100))));
      read = note ? await ics.readICalendarInSteps(bytes, progress) : ics.readICalendar(bytes);
      // The model keeps at most MAX_COUNT occurrences of a series.
      for (const r of read.records) {
        let simplified = fitTexts(r);
        if (r.rule?.count && r.rule.count > MAX_COUNT) {
          r.rule.count = MAX_COUNT;
          simplified = true;
        }
        if (simplified) read.simplified++;
      }
      plan = ics.planImport(read.records, events, (taken) => newEventId(taken));
    } catch (err) {
      if (err instanceof ics.IcsError) {
        console.warn('import', err);
        showToast(label('ics.broken'));
        return;
      }
      throw err;
    }
  } catch (err) {
    console.warn('import', err);
    showToast(label('importBad'));
    return;
  }
  // One transaction for the merged list; nothing claims an import that did not reach storage.
  if (plan.added + plan.updated > 0 && !(await replaceEvents(plan.list, { backup: true }))) return saveFailed();
  const notes: string[] = [];
  if (plan.unchanged) notes.push(label('ics.same').replace('{n}', String(plan.unchanged)));
  if (read.simplified) notes.push(label('ics.simpl').replace('{n}', String(read.simplified)));
  if (read.skipped) notes.push(label('ics.skip').replace('{n}', String(read.skipped)));
  showToast(importedText(plan.added + plan.updated, notes));
}
