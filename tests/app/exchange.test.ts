// Export and import through the host's dialogs (answered by the test build's dialog seam) and
// its file service, checked on the bytes of the real file.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { AppSession, dialogSeam, driverMissing, freshProfiles } from './harness';
import { click, record, seedEvents, storedEvents, storedForm, waitStored, waitToast } from './ui';
import { sleep } from './x11.mjs';

async function fromSettings(app: AppSession, action: 'export' | 'import'): Promise<void> {
  await click(app, '[data-action="settings"]');
  await app.waitFor(`document.getElementById('setDlg').open`);
  await click(app, `#setDlg [data-action="${action}"]`);
}

describe.skipIf(driverMissing)('export and import', () => {
  const fresh = freshProfiles();

  it('exports the exact file, and importing it elsewhere gives the same events; again, under new ids', async () => {
    const source = fresh();
    const file = source.file('export.json');
    const seam = dialogSeam(source, [file]);
    const app = await AppSession.start(source, { now: '2031-03-05T10:20:00' });
    // Stored with its members in another order (as an older build or a hand edit may leave them).
    const { id: _id, ...rest } = record({ id: 'a0', title: 'x', date: '2031-01-01' });
    await seedEvents(app, [
      { ...rest, title: 'Members out of order', id: 'a0', date: '2031-01-02' },
      record({ id: 'a1', title: 'Tết ở quê 🎉', loc: 'Huế', date: '2031-01-23', allDay: true, start: '', end: '', repeat: 'yearly', color: '#d93025' }),
      record({ id: 'a2', title: 'Say "hi" \\ to\tMai', desc: 'line one\nline two', date: '2031-02-01', start: '08:15', end: '08:45', remind: 15 }),
      record({ id: 'a3', title: 'Standup', date: '2031-02-02', repeat: 'weekly', start: '09:30', end: '' }),
    ]);
    const stored = await storedEvents(app);

    await fromSettings(app, 'export');
    await waitToast(app, 'Exported 4 events');
    expect(seam.log()).toEqual([
      {
        kind: 'save',
        defaultPath: 'veloria-calendar-2031-03-05.json',
        multiple: false,
        filters: [{ name: 'JSON', extensions: ['json'] }, { name: 'iCalendar (*.ics)', extensions: ['ics'] }],
      },
    ]);
    // Members in the stored order, two-space indentation, LF line ends, no final newline, UTF-8 without a byte-order mark.
    const expected = Buffer.from(JSON.stringify({ app: 'veloria-calendar', version: 1, events: stored.map(storedForm) }, null, 2), 'utf8');
    const written = readFileSync(file);
    expect(written.toString('utf8')).toBe(expected.toString('utf8'));
    expect(written.equals(expected)).toBe(true);
    expect(written.subarray(0, 3).equals(Buffer.from([0xef, 0xbb, 0xbf]))).toBe(false);
    expect(written.includes('\r')).toBe(false);
    expect(written.at(-1)).toBe(0x7d);
    await app.quit();

    const target = fresh();
    const targetSeam = dialogSeam(target, [file, file]);
    const other = await AppSession.start(target);
    await fromSettings(other, 'import');
    await waitToast(other, 'Imported 4 events');
    expect(targetSeam.log()[0]).toMatchObject({ kind: 'open', multiple: false, filters: [{ name: 'Calendar files (*.ics, *.json)', extensions: ['ics', 'json'] }] });
    expect(await storedEvents(other)).toEqual(stored);

    // The same file once more: appended, each record under an id of its own. The "Imported" toast
    // lies over the Data buttons; a user waits for it to go.
    await other.waitFor(`document.querySelectorAll('.toast').length === 0`, 15000);
    await click(other, '#setDlg [data-action="import"]');
    await waitStored(other, (e) => e.length === 8, 'the second import to be stored');
    const all = await storedEvents(other);
    expect(new Set(all.map((e) => e.id)).size).toBe(8);
    expect(all.slice(4).map(({ id: _, ...rest }) => rest)).toEqual(stored.map(({ id: _, ...rest }) => rest));
    // Reading leaves the file as it was.
    expect(readFileSync(file).equals(expected)).toBe(true);
    await other.quit();
  });

  it('a cancelled dialog changes nothing; a file that is not an event file is refused', async () => {
    const profile = fresh();
    const junk = profile.file('junk.json');
    writeFileSync(junk, Buffer.from([0xef, 0xbb, 0xbf, 0x7b, 0x22, 0x65, 0x76, 0x65, 0x6e, 0x74, 0x73, 0x22, 0x3a, 0x20, 0x34, 0x32, 0x7d])); // BOM + {"events": 42}
    const seam = dialogSeam(profile, ['cancel', 'cancel', junk]);
    const app = await AppSession.start(profile);
    await seedEvents(app, [record({ id: 'k1', title: 'Keep me', date: '2031-05-05' })]);
    const before = await app.storage();

    await fromSettings(app, 'export');
    await click(app, '#setDlg [data-action="import"]');
    await click(app, '#setDlg [data-action="import"]');
    await waitToast(app, 'Could not read that file');
    await sleep(300);
    expect(seam.log().map((l) => l.kind)).toEqual(['save', 'open', 'open']);
    expect(await app.toasts()).toEqual(['Could not read that file']);
    expect(await app.storage()).toEqual(before);
    await app.quit();
  });

  it('the page reaches only what it is granted: other commands and ungranted paths are refused', async () => {
    const profile = fresh();
    const app = await AppSession.start(profile);
    const outside = profile.file('not-picked.json');
    await expect(app.invoke('fs.writeTextFile', { path: outside, text: 'x' })).rejects.toThrow(/^forbidden path:/);
    await expect(app.invoke('fs.readTextFile', { path: '/etc/passwd' })).rejects.toThrow(/^forbidden path:/);
    expect(existsSync(outside)).toBe(false);
    await expect(app.invoke('window.hide', { label: 'main' })).rejects.toThrow('command not allowed: window.hide');
    // Nothing changed: the window is still there and still answers.
    expect(await app.exec('return document.visibilityState')).toBe('visible');
    expect(await app.invoke('window.isMinimized', { label: 'main' })).toBe(false);
    await app.quit();
  });
});
