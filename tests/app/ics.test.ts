// iCalendar through the real window: import an .ics through the dialog seam, see its events,
// import it again without copies, export, and have independent readers agree with the export.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { AppSession, dialogSeam, driverMissing, freshProfiles, repoRoot } from './harness';
import { click, showView, shownAs, storedEvents, waitToast } from './ui';

const crlf = (...lines: string[]) => lines.join('\r\n') + '\r\n';
const input = crlf(
  'BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//School//Timetable//EN',
  'BEGIN:VEVENT', 'UID:maths@school.example', 'DTSTAMP:20260101T000000Z', 'DTSTART;TZID=Europe/Berlin:20260105T090000',
  'DTEND;TZID=Europe/Berlin:20260105T094500', 'RRULE:FREQ=WEEKLY;BYDAY=MO', 'SUMMARY:Maths <b>room 2</b>', 'LOCATION:Room 2',
  'BEGIN:VALARM', 'ACTION:DISPLAY', 'DESCRIPTION:x', 'TRIGGER:-PT15M', 'END:VALARM', 'END:VEVENT',
  'BEGIN:VEVENT', 'UID:founding@school.example', 'DTSTAMP:20260101T000000Z', 'DTSTART;VALUE=DATE:20260314',
  'DTEND;VALUE=DATE:20260315', 'RRULE:FREQ=YEARLY', 'SUMMARY:Founding day', 'END:VEVENT',
  'END:VCALENDAR',
);
const readersScript = join(repoRoot, 'web/tests/unit/icsReaders.py');

async function fromSettings(app: AppSession, action: string): Promise<void> {
  if (!(await app.exec<boolean>(`return document.getElementById('setDlg').open`))) {
    await click(app, '[data-action="settings"]');
    await app.waitFor(`document.getElementById('setDlg').open`);
  }
  // A toast from the last step lies over the Data buttons; a user waits for it to go.
  await app.waitFor(`document.querySelectorAll('.toast').length === 0`, 15000);
  await click(app, `#setDlg [data-action="${action}"]`);
}

describe.skipIf(driverMissing || !existsSync('/usr/bin/python3'))('iCalendar files in the window', () => {
  const fresh = freshProfiles();

  it('imports, shows, re-imports without copies, and exports what other programs read alike', async () => {
    const profile = fresh();
    profile.extraEnv.TZ = 'Europe/Berlin';
    const file = profile.file('timetable.ics');
    writeFileSync(file, input);
    const out = profile.file('export.ics');
    const seam = dialogSeam(profile, [file, file, out]);
    const app = await AppSession.start(profile);

    await fromSettings(app, 'import');
    await waitToast(app, 'Imported 2 events', 15000);
    const stored = await storedEvents(app);
    expect(stored.map((e) => [e.title, e.date, e.start, e.repeat])).toEqual([
      ['Maths <b>room 2</b>', '2026-01-05', '09:00', 'weekly'],
      ['Founding day', '2026-03-14', '', 'yearly'],
    ]);
    expect(stored.map((e) => (e as unknown as { uid: string }).uid)).toEqual(['maths@school.example', 'founding@school.example']);
    // The weekly lesson shows in this month's view, as text.
    await app.exec(`document.getElementById('setDlg').close()`);
    await showView(app, 'month');
    const shown = await shownAs(app, stored[0].id);
    expect(shown.length).toBeGreaterThanOrEqual(4);
    expect(shown[0]).toContain('Maths <b>room 2</b>');
    expect(await app.exec(`return document.querySelectorAll('#view b').length`)).toBe(0);

    await fromSettings(app, 'import');
    await waitToast(app, 'Imported 0 events (2 unchanged)', 15000);
    expect(await storedEvents(app)).toEqual(stored);

    await fromSettings(app, 'exportIcs');
    await waitToast(app, 'Exported 2 events', 15000);
    expect(seam.log().map((l) => [l.kind, l.defaultPath])).toEqual([
      ['open', ''],
      ['open', ''],
      ['save', expect.stringMatching(/^veloria-calendar-\d{4}-\d{2}-\d{2}\.ics$/)],
    ]);
    const text = readFileSync(out, 'utf8');
    expect(text).toMatch(/^BEGIN:VCALENDAR\r\n/);
    const seen = JSON.parse(execFileSync('/usr/bin/python3', [readersScript, out, '2026-01-01', '2026-04-01'], { env: { ...process.env, TZ: 'Europe/Berlin' }, encoding: 'utf8' }));
    const mondays = Array.from({ length: 13 }, (_, i) => new Date(Date.UTC(2026, 0, 5 + 7 * i)).toISOString().slice(0, 10));
    const expected = [...mondays.map((d) => `${d} 09:00 Maths <b>room 2</b>`), '2026-03-14 all-day Founding day'].sort();
    for (const reader of ['python', 'libical', 'calcurse']) expect(seen[reader], reader).toEqual(expected);
    await app.quit();
  });
});
