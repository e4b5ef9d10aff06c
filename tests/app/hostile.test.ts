// Files that once froze the app or failed a whole import, imported in the real window: every
// view draws them, and the next start (on the view last shown) shows the window.
import { writeFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { AppSession, dialogSeam, driverMissing, freshProfiles } from './harness';
import { hostileFiles } from './hostile.mjs';
import { click, showView, storedEvents } from './ui';

describe.skipIf(driverMissing)('hostile files in the real window', () => {
  const fresh = freshProfiles();

  it.each(hostileFiles().map((f) => [f.name, f] as const))('%s: imported, drawn by every view, and the next start shows the window', async (_name, f) => {
    const profile = fresh();
    const path = profile.file(f.file);
    writeFileSync(path, f.text);
    dialogSeam(profile, [path]);
    let app = await AppSession.start(profile, { waitShown: false });
    await app.waitShown(180000);
    await click(app, '[data-action="settings"]');
    await app.waitFor(`document.getElementById('setDlg').open`);
    await click(app, '#setDlg [data-action="import"]');
    await app.waitFor(`[...document.querySelectorAll('#toasts .toast span')].some((s) => s.textContent.startsWith('Imported ${f.count} events'))`, 240000);
    await app.exec(`document.getElementById('setDlg').close()`);
    for (const view of ['month', 'week', 'day', 'agenda'] as const) {
      await showView(app, view);
      expect(await app.exec<number>(`return document.querySelectorAll('#view [data-id]').length`)).toBeGreaterThan(0);
    }
    await app.screenshot(`hostile-${f.file}`);
    await app.quit();

    // A busy machine can take long to bring 100,000 records back; the bench times it.
    app = await AppSession.start(profile, { waitShown: false });
    await app.waitShown(180000);
    expect(await app.exec(`return document.querySelector('#views .on')?.dataset.v`)).toBe('agenda');
    expect(await app.exec<number>(`return document.querySelectorAll('#view [data-id]').length`)).toBeGreaterThan(0);
    expect(await storedEvents(app)).toHaveLength(f.count);
    await app.quit();
  }, 900000);
});
