import { afterAll, describe, expect, it } from 'vitest';
import { inflateSync } from 'node:zlib';
import type { Page } from 'playwright-core';
import { makeEvent } from '../fixtures';
import { closeBrowser, openApp, type OpenOptions } from './harness';

afterAll(closeBrowser);

// Friday 14 March 2025, 14:05 local time.
const NOW = new Date(2025, 2, 14, 14, 5);

type Rec = Record<string, unknown>;

const rec = (id: string, over: Rec = {}): Rec => ({ ...makeEvent(id, { date: '2025-03-12' }), ...over });

function open(records: Rec[] | null, opts: OpenOptions & { settings?: Rec } = {}) {
  const storage: Record<string, string> = { 'cal.settings': JSON.stringify({ lang: 'en', ...opts.settings }) };
  if (records) storage['cal.events'] = JSON.stringify(records);
  return openApp({ now: NOW, storage, ...opts });
}

const stored = (page: Page): Promise<Rec[] | null> =>
  page.evaluate(() => JSON.parse(localStorage.getItem('cal.events') ?? 'null'));

/** The form as the user sees it: every named control's value (checkboxes as booleans); the repeat details aside. */
const formValues = (page: Page) =>
  page.$eval('#evForm', (f) => {
    const out: Record<string, unknown> = {};
    for (const el of Array.from((f as HTMLFormElement).elements) as HTMLInputElement[]) {
      if (!el.name || el.closest('#rule') || (el.type === 'radio' && !el.checked)) continue;
      out[el.name] = el.type === 'checkbox' ? el.checked : el.value;
    }
    return out;
  });

const dialogOpen = (page: Page) => page.$eval('#evDlg', (d) => (d as HTMLDialogElement).open);
// A date or time field is typed into a field in the app's format that stands for the stored one.
const focusedName = (page: Page) =>
  page.evaluate(() => {
    const a = document.activeElement as HTMLInputElement | null;
    const stored = a?.classList.contains('df-text') ? (a.previousElementSibling as HTMLInputElement) : a;
    return stored?.name ?? '';
  });
const lastToast = (page: Page) => page.$$eval('#toasts .toast > span', (s) => s.at(-1)?.textContent ?? null);

/**
 * The colour on screen at one point, as the rgb() text that getComputedStyle gives. The 1x1
 * screenshot is decoded here: the page's policy keeps data: images out of the page itself.
 */
async function pixelAt(page: Page, x: number, y: number): Promise<string> {
  const png = await page.screenshot({ clip: { x: Math.round(x), y: Math.round(y), width: 1, height: 1 }, animations: 'disabled' });
  const idat: Buffer[] = [];
  let colorType = -1;
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      expect(data[8], 'bit depth').toBe(8);
      colorType = data[9];
    } else if (type === 'IDAT') idat.push(data);
    at += 12 + length;
  }
  expect([2, 6], 'truecolour PNG').toContain(colorType);
  // One pixel in one row: after the filter byte, every filter leaves the bytes as they are.
  const [, r, g, b] = inflateSync(Buffer.concat(idat));
  return `rgb(${r}, ${g}, ${b})`;
}

/** A double click on an event skips its details and opens the editor. */
async function openChip(page: Page, id: string) {
  await page.dblclick(`.chip[data-id="${id}"]`);
  await page.waitForSelector('#evDlg[open] #evForm');
}

describe('opening a new event', () => {
  it.each([
    ['the N key', NOW, '2025-03-14', '15:00', '16:00'],
    ['the Create button', new Date(2025, 2, 14, 23, 10), '2025-03-14', '23:00', '23:59'],
    ['a month cell of another day', NOW, '2025-03-20', '09:00', '10:00'],
    ['a month cell of today at 14:59', new Date(2025, 2, 14, 14, 59), '2025-03-14', '15:00', '16:00'],
  ])('from %s proposes the right day and times', async (how, now, date, start, end) => {
    const app = await open(null, { now });
    const { page } = app;
    if (how === 'the N key') await page.keyboard.press('n');
    else if (how === 'the Create button') await page.click('[data-action=new]');
    else await page.click(`.cell[data-date="${date}"]`);
    await page.waitForSelector('#evDlg[open] #evForm');
    expect(await page.textContent('#evForm h2')).toBe('New event');
    expect(await page.getAttribute('#evForm', 'data-id')).toBe('');
    expect(await formValues(page)).toEqual({
      title: '',
      loc: '',
      date,
      endDate: date,
      allDay: false,
      start,
      end,
      repeat: 'none',
      remind: '-1',
      color: '#1a73e8',
      desc: '',
    });
    expect(await focusedName(page)).toBe('title');
    expect(await page.$$('#evForm [data-action=del], #evForm [data-action=dup]')).toHaveLength(0);
    await app.close();
  });

  it.each([
    [22.75, '22:30', '23:30'],
    [23 + 40 / 60, '23:30', '23:59'],
    [10 + 20 / 60, '10:00', '11:00'],
  ])('from a time-grid column at hour %f proposes %s to %s', async (hour, start, end) => {
    const app = await open(null, { settings: { view: 'week' } });
    const { page } = app;
    const col = '.col[data-date="2025-03-12"]';
    await page.waitForSelector(col);
    // Bring the target hour into view, then click at its pixel inside the column.
    await page.$eval('.tg-scroll', (s, y) => (s.scrollTop = y - 100), hour * 52);
    const box = (await page.$eval(col, (c) => {
      const r = c.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width };
    }))!;
    await page.mouse.click(box.x + box.width / 2, box.y + hour * 52);
    await page.waitForSelector('#evDlg[open] #evForm');
    expect(await formValues(page)).toMatchObject({ date: '2025-03-12', allDay: false, start, end });
    await app.close();
  });
});

describe('the form', () => {
  it.each([
    ['en', 'New event', ['Does not repeat', 'Daily', 'Weekly', 'Monthly', 'Yearly', 'Yearly on the lunar date'],
      ['None', 'At start time', '5 minutes before', '15 minutes before', '30 minutes before', '1 hour before'], 'Event color'],
    ['vi', 'Sự kiện mới', ['Không lặp lại', 'Hằng ngày', 'Hằng tuần', 'Hằng tháng', 'Hằng năm', 'Hằng năm theo âm lịch'],
      ['Không', 'Đúng giờ bắt đầu', 'Trước 5 phút', 'Trước 15 phút', 'Trước 30 phút', 'Trước 1 giờ'], 'Màu sự kiện'],
  ])('is built whole in %s', async (lang, heading, repeats, reminders, colorsName) => {
    const app = await open(null, { settings: { lang } });
    const { page } = app;
    await page.click('[data-action=new]');
    await page.waitForSelector('#evDlg[open] #evForm');
    const shape = await page.$eval('#evForm', (f) => ({
      novalidate: f.hasAttribute('novalidate'),
      names: Array.from((f as HTMLFormElement).elements)
        .map((e) => (e as HTMLInputElement).name)
        .filter(Boolean),
      texts: ['title', 'loc'].map((n) => {
        const i = f.querySelector<HTMLInputElement>(`[name=${n}]`)!;
        return [i.getAttribute('placeholder'), i.maxLength, i.getAttribute('autocomplete'), i.closest('label')!.className];
      }),
      // Date and time fields are stored as typed fields in the app's own format (see datefield tests).
      types: ['date', 'endDate', 'start', 'end'].map((n) => f.querySelector<HTMLInputElement>(`[name=${n}]`)!.dataset.df),
      desc: [f.querySelector('textarea')!.getAttribute('rows'), f.querySelector('textarea')!.getAttribute('placeholder')],
      repeat: Array.from(f.querySelectorAll('[name=repeat] option')).map((o) => [(o as HTMLOptionElement).value, o.textContent]),
      remind: Array.from(f.querySelectorAll('[name=remind] option')).map((o) => [(o as HTMLOptionElement).value, o.textContent]),
      colors: Array.from(f.querySelectorAll<HTMLInputElement>('.colors [name=color]')).map((r) => r.value),
      group: [f.querySelector('.colors')!.getAttribute('role'), f.querySelector('.colors')!.getAttribute('aria-label')],
      actions: Array.from(f.querySelectorAll('.actions > *')).map((b) => b.className),
    }));
    expect(shape).toEqual({
      novalidate: true,
      names: [
        ...['title', 'loc', 'date', 'endDate', 'allDay', 'start', 'end', 'repeat', 'remind'],
        // The repeat details, hidden while the event does not repeat.
        ...['interval', 'monthBy', ...Array(7).fill('days'), 'ends', 'until', 'count'],
        ...Array(8).fill('color'),
        'desc',
      ],
      texts: [
        [' ', 120, 'off', 'tf'],
        [' ', 120, 'off', 'tf'],
      ],
      types: ['date', 'date', 'time', 'time'],
      desc: ['3', ' '],
      repeat: ['none', 'daily', 'weekly', 'monthly', 'yearly', 'lunar'].map((v, i) => [v, repeats[i]]),
      remind: ['-1', '0', '5', '15', '30', '60'].map((v, i) => [v, reminders[i]]),
      colors: ['#1a73e8', '#d93025', '#e37400', '#188038', '#a142f4', '#d01884', '#007b83', '#5f6368'],
      group: ['radiogroup', colorsName],
      actions: ['spacer', 'btn text rp', 'btn filled rp'],
    });
    expect(await page.textContent('#evForm h2')).toBe(heading);
    // Pasting past the limit keeps the first 120 characters.
    await page.keyboard.insertText('x'.repeat(130));
    expect((await formValues(page)).title).toBe('x'.repeat(120));
    await app.close();
  });

  it('escapes an event whose id and texts hold markup', async () => {
    const id = 'a"b<c>&d';
    const title = '"><img src=x onerror=alert(1)>';
    const app = await open([rec(id, { title, loc: '<b>here</b>', desc: '</textarea><p>x' })]);
    const { page } = app;
    await page.dblclick('.chip');
    await page.waitForSelector('#evDlg[open] #evForm');
    expect(await page.$eval('#evForm', (f) => (f as HTMLElement).dataset.id)).toBe(id);
    expect(await page.$$eval('#evForm [data-action=del], #evForm [data-action=dup]', (b) => b.map((x) => (x as HTMLElement).dataset.id))).toEqual([id, id]);
    expect(await formValues(page)).toMatchObject({ title, loc: '<b>here</b>', desc: '</textarea><p>x' });
    expect(await page.$$('#evForm img, #evForm p, #evForm b:not(.switch b)')).toHaveLength(0);
    await app.close();
  });

  it('opens nothing for an event that no longer exists', async () => {
    const app = await open([rec('a')]);
    const { page } = app;
    // A chip left over from before the event went away.
    await page.$eval('.chip[data-id=a]', (c) => ((c as HTMLElement).dataset.id = 'gone'));
    await page.click('.chip[data-id=gone]');
    expect(await page.$eval('#evPop', (p) => p.matches(':popover-open'))).toBe(false);
    await page.dblclick('.chip[data-id=gone]');
    expect(await dialogOpen(page)).toBe(false);
    expect(await page.$$('#evForm')).toHaveLength(0);
    await app.close();
  });
});

describe('saving', () => {
  it.each([
    ['a title of spaces only', 'title', 'Enter a title for the event', { title: '   ' }],
    ['an end equal to the start', 'end', 'End time must be after start time', { start: '10:00', end: '10:00' }],
    ['an end before an emptied start (09:00)', 'end', 'End time must be after start time', { start: '', end: '08:30' }],
    ['an empty date', 'date', 'Choose a date for the event', { date: '' }],
    ['an end date before the date', 'endDate', 'The end date cannot be before the start date', { endDate: '2025-03-13' }],
    ['a repeat every 0 days', 'interval', 'Enter a whole number from 1 to 99', { repeat: 'daily', interval: '0' }],
    ['a repeat ending before it starts', 'until', 'The repeat cannot end before the start date', { repeat: 'weekly', ends: 'until', until: '2025-03-01' }],
    ['a repeat of 1000 times', 'count', 'Enter a number of times from 1 to 999', { repeat: 'monthly', ends: 'count', count: '1000' }],
  ])('refuses %s, marking the field', async (_case, field, message, values) => {
    const app = await open([rec('a')]);
    const { page } = app;
    const before = await stored(page);
    await page.click('[data-action=new]');
    await page.waitForSelector('#evDlg[open] #evForm');
    await page.fill('[name=title]', 'Lunch');
    await page.$eval('#evForm', (f, v) => {
      for (const [k, x] of Object.entries(v)) ((f as HTMLFormElement).elements.namedItem(k) as HTMLInputElement).value = x;
      // The repeat details show what the choices ask for.
      (f as HTMLFormElement).elements.namedItem('repeat')!.dispatchEvent(new Event('input', { bubbles: true }));
    }, values);
    await page.click('#evForm [type=submit]');

    const tf = `.tf:has([name=${field}])`;
    expect(await page.$$eval('#evForm .tf.err', (els) => els.map((e) => e.querySelector('[name]')!.getAttribute('name')))).toEqual([field]);
    expect(await page.$eval(tf, (e) => e.classList.contains('shake'))).toBe(true);
    expect(await focusedName(page)).toBe(field);
    expect(await lastToast(page)).toBe(message);
    // The toast is drawn over the modal dialog's backdrop: its own colour shows, not a darkened one.
    const toast = (await page.$('#toasts .toast'))!;
    await toast.waitForElementState('stable');
    const box = (await toast.boundingBox())!;
    expect(await pixelAt(page, box.x + 6, box.y + box.height / 2)).toEqual(
      await toast.evaluate((t) => getComputedStyle(t).backgroundColor),
    );
    expect(await dialogOpen(page)).toBe(true);
    expect(await stored(page)).toEqual(before);

    // The mark goes at the first edit of that field; the other marks never appeared.
    await page.$eval(`[name=${field}]`, (el) => el.dispatchEvent(new Event('input', { bubbles: true })));
    expect(await page.$$('#evForm .tf.err')).toHaveLength(0);
    await app.close();
  });

  it('shakes the field again on a second failed save', async () => {
    const app = await open(null);
    const { page } = app;
    await page.keyboard.press('n');
    await page.waitForSelector('#evDlg[open] #evForm');
    const tf = '.tf:has([name=title])';
    await page.keyboard.press('Enter');
    expect(await page.$eval(tf, (e) => e.getAnimations().length)).toBe(1);
    await page.waitForFunction((s) => document.querySelector(s)!.getAnimations().length === 0, tf);
    await page.keyboard.press('Enter');
    expect(await page.$eval(tf, (e) => e.getAnimations().length)).toBe(1);
    await app.close();
  });

  it('stores a new event, closes and confirms', async () => {
    const app = await open([rec('a')]);
    const { page } = app;
    await page.click('[data-action=new]');
    await page.waitForSelector('#evDlg[open] #evForm');
    await page.fill('[name=title]', '  Dentist  ');
    await page.fill('[name=loc]', ' Main St 4 ');
    await page.fill('[name=desc]', '\n bring card \n');
    await page.fill('[name=end] + .df-text', '');
    await page.selectOption('[name=repeat]', 'weekly');
    await page.selectOption('[name=remind]', '15');
    await page.click('.colors label:nth-child(4)');
    await page.press('[name=loc]', 'Enter');
    await page.waitForFunction(() => !(document.getElementById('evDlg') as HTMLDialogElement).open);
    const list = (await stored(page))!;
    expect(list).toHaveLength(2);
    expect(list[0]).toEqual(rec('a'));
    const { id, ...rest } = list[1];
    expect(id).toMatch(/^[0-9a-z]+$/);
    // Members in the stored order.
    expect(Object.keys(list[1])).toEqual(Object.keys(rec('x')));
    expect(rest).toEqual({
      title: 'Dentist',
      loc: 'Main St 4',
      desc: 'bring card',
      date: '2025-03-14',
      allDay: false,
      start: '15:00',
      end: '',
      color: '#188038',
      repeat: 'weekly',
      remind: 15,
    });
    expect(await lastToast(page)).toBe('Event saved');
    expect(await page.$$(`.chip[data-id="${id}"]`)).not.toHaveLength(0);
    await app.close();
  });

  it('stores an all-day event without times, and back', async () => {
    const app = await open(null);
    const { page } = app;
    await page.click('[data-action=new]');
    await page.waitForSelector('#evDlg[open] #evForm');
    await page.fill('[name=title]', 'Trip');
    await page.click('.switch');
    expect(await page.isHidden('#times')).toBe(true);
    await page.click('#evForm [type=submit]');
    let [ev] = (await stored(page))!;
    expect(ev).toMatchObject({ allDay: true, start: '', end: '' });

    await openChip(page, ev.id as string);
    expect(await formValues(page)).toMatchObject({ allDay: true, start: '', end: '' });
    expect(await page.isHidden('#times')).toBe(true);
    await page.click('.switch');
    expect(await page.isVisible('#times')).toBe(true);
    await page.click('#evForm [type=submit]');
    [ev] = (await stored(page))!;
    expect(ev).toMatchObject({ allDay: false, start: '09:00', end: '' });

    // An all-day event is never refused for its (hidden) times.
    await openChip(page, ev.id as string);
    await page.fill('[name=start] + .df-text', '12:00');
    await page.fill('[name=end] + .df-text', '11:00');
    await page.click('.switch');
    await page.click('#evForm [type=submit]');
    expect(await dialogOpen(page)).toBe(false);
    expect((await stored(page))![0]).toMatchObject({ allDay: true, start: '', end: '' });
    await app.close();
  });

  it("gives an event put into a server calendar that calendar's colour, unless a colour was picked", async () => {
    const work = 'acct:https://dav.example/work/';
    const calendars = { acct: [{ href: 'https://dav.example/work/', name: 'Work', color: '#ff9500', shown: true }, { href: 'https://dav.example/plain/', name: 'Plain', color: '', shown: true }] };
    const records = [rec('a', { color: '#d93025' }), rec('b', { color: '#d93025' })];
    const app = await openApp({ now: NOW, storage: { 'cal.settings': JSON.stringify({ lang: 'en' }), 'cal.events': JSON.stringify(records), 'cal.calendars': JSON.stringify(calendars) } });
    const { page } = app;
    const checked = () => page.$eval('#evForm', (f) => f.querySelector<HTMLInputElement>('[name=color]:checked')?.value ?? null);
    await page.click('[data-action=new]');
    await page.waitForSelector('#evDlg[open] #evForm');
    await page.fill('[name=title]', 'Standup');
    // Work is orange on the server: the app's orange. A calendar without a colour, or this computer, gives back the first one.
    for (const [cal, color] of [[work, '#e37400'], ['acct:https://dav.example/plain/', '#1a73e8'], ['', '#1a73e8'], [work, '#e37400']]) {
      await page.selectOption('[name=cal]', cal);
      expect(await checked()).toBe(color);
    }
    await page.click('#evForm [type=submit]');
    await page.waitForFunction(() => !(document.getElementById('evDlg') as HTMLDialogElement).open);
    expect((await stored(page))!.find((e) => e.title === 'Standup')).toMatchObject({ color: '#e37400', cal: work });

    // Moved into Work: its colour, unless the user picked one in the form.
    await openChip(page, 'a');
    await page.selectOption('[name=cal]', work);
    expect(await checked()).toBe('#e37400');
    await page.click('#evForm [type=submit]');
    await page.waitForFunction(() => !(document.getElementById('evDlg') as HTMLDialogElement).open);
    await openChip(page, 'b');
    await page.click('.colors label:nth-child(6)');
    await page.selectOption('[name=cal]', work);
    expect(await checked()).toBe('#d01884');
    await page.click('#evForm [type=submit]');
    await page.waitForFunction(() => !(document.getElementById('evDlg') as HTMLDialogElement).open);
    const list = (await stored(page))!;
    expect(list.slice(0, 2).map((e) => [e.id, e.color, e.cal])).toEqual([['a', '#e37400', work], ['b', '#d01884', work]]);
    await app.close();
  });

  it('keeps the id, the place in the list and a colour outside the palette when editing', async () => {
    const records = [rec('a'), rec('b', { color: '#123456', loc: 'Hall', remind: 30, repeat: 'monthly' }), rec('c')];
    const app = await open(records);
    const { page } = app;
    await openChip(page, 'b');
    expect(await page.textContent('#evForm h2')).toBe('Edit event');
    expect(await formValues(page)).toMatchObject({ title: 'Event b', remind: '30' });
    await page.fill('[name=title]', 'Renamed');
    await page.fill('[name=start] + .df-text', '12:30');
    await page.fill('[name=end] + .df-text', '13:00');
    await page.click('#evForm [type=submit]');
    // A change to a repeating event asks which occurrences it is for.
    await page.click('#scopeDlg[open] button[value=all]');
    // The dialog closes once the change is stored.
    await page.waitForFunction(() => !(document.getElementById('evDlg') as HTMLDialogElement).open);
    expect(await stored(page)).toEqual([
      records[0],
      { ...records[1], title: 'Renamed', start: '12:30', end: '13:00' },
      records[2],
    ]);
    expect(await dialogOpen(page)).toBe(false);
    expect(await lastToast(page)).toBe('Event saved');
    await app.close();
  });
});

describe('spans and repeats', () => {
  // Dates and times are typed where the user types them, a date in the app's English form.
  const typedText = (value: string) => value.replace(/^(\d{4})-(\d\d)-(\d\d)$/, '$2/$3/$1');
  type Step = [string, string];
  it.each<[string, Step[], string, Rec]>([
    [
      'every 2 weeks on two days until a date',
      [['select:repeat', 'weekly'], ['fill:interval', '2'], ['check:1', ''], ['select:ends', 'until'], ['type:until', '2025-06-01']],
      `Every 2 weeks on Mon, Fri until Jun 1, 2025`,
      { repeat: 'weekly', rule: { interval: 2, days: [1, 5], until: '2025-06-01' } },
    ],
    ['every weekday', [['select:repeat', 'weekly'], ['click:weekdays', '']], 'Every weekday', { repeat: 'weekly', rule: { days: [1, 2, 3, 4, 5] } }],
    ['weekly, the start moved to a Monday', [['select:repeat', 'weekly'], ['type:date', '2025-03-17']], 'Weekly on Mon', { repeat: 'weekly', date: '2025-03-17' }],
    [
      'monthly on the 2nd Friday, 10 times',
      [['select:repeat', 'monthly'], ['select:monthBy', 'nth'], ['select:ends', 'count']],
      'Monthly on the 2nd Friday, 10 times',
      { repeat: 'monthly', rule: { nth: 2, count: 10 } },
    ],
    ['yearly on the lunar date', [['select:repeat', 'lunar']], 'Yearly on the lunar date', { repeat: 'yearly', rule: { lunar: true } }],
    ['overnight, ending the next day', [['type:endDate', '2025-03-15'], ['type:start', '22:00'], ['type:end', '02:00']], 'Does not repeat', { endDate: '2025-03-15', start: '22:00', end: '02:00', repeat: 'none' }],
  ])('stores %s, said in words while it is made', async (_case, steps, words, expected) => {
    const app = await open(null);
    const { page } = app;
    await page.click('.cell[data-date="2025-03-14"]');
    await page.waitForSelector('#evDlg[open] #evForm');
    await page.fill('[name=title]', 'Class');
    for (const [step, value] of steps) {
      const [how, name] = step.split(':');
      if (how === 'select') await page.selectOption(`#evForm [name=${name}]`, value);
      else if (how === 'fill') await page.fill(`#evForm [name=${name}]`, value);
      else if (how === 'type') await page.fill(`#evForm [name=${name}] + .df-text`, typedText(value));
      else if (how === 'check') await page.click(`#evForm .wd:has([value="${name}"])`);
      else await page.click(`#evForm [data-action=${name}]`);
    }
    expect(await page.textContent('#ruleText')).toBe(words);
    await page.click('#evForm [type=submit]');
    await page.waitForFunction(() => !(document.getElementById('evDlg') as HTMLDialogElement).open);
    const [saved] = (await stored(page))!;
    expect(saved).toMatchObject({ title: 'Class', date: '2025-03-14', ...expected });
    // New members come after the first eleven, and only when used.
    expect(Object.keys(saved).slice(0, 11)).toEqual(['id', 'title', 'loc', 'desc', 'date', 'allDay', 'start', 'end', 'color', 'repeat', 'remind']);
    expect(Object.keys(saved).slice(11)).toEqual(Object.keys(expected).filter((k) => k === 'endDate' || k === 'rule'));
    await app.close();
  });

  it('refuses a weekly repeat whose days leave out the start date', async () => {
    const app = await open(null, { settings: { lang: 'vi' } });
    const { page } = app;
    await page.click('.cell[data-date="2025-03-15"]');
    await page.waitForSelector('#evDlg[open] #evForm');
    await page.fill('[name=title]', 'Lớp học');
    await page.selectOption('#evForm [name=repeat]', 'weekly');
    // "Mon–Fri" on a Saturday start.
    await page.click('#evForm [data-action=weekdays]');
    await page.click('#evForm [type=submit]');
    expect(await lastToast(page)).toBe('Ngày bắt đầu phải rơi vào một trong các ngày đã chọn');
    expect(await page.$eval('#evForm .wdays', (w) => w.classList.contains('err'))).toBe(true);
    expect(await dialogOpen(page)).toBe(true);
    await app.close();
  });
});

describe('closing, deleting and duplicating', () => {
  it.each(['Cancel', 'backdrop', 'Escape'])('%s stores nothing', async (how) => {
    const app = await open([rec('a')]);
    const { page } = app;
    const before = await stored(page);
    await openChip(page, 'a');
    await page.fill('[name=title]', 'Changed');
    if (how === 'Cancel') await page.click('[data-action=closeDlg]');
    else if (how === 'backdrop') await page.mouse.click(5, 5);
    else await page.keyboard.press('Escape');
    expect(await dialogOpen(page)).toBe(false);
    expect(await stored(page)).toEqual(before);
    expect(await page.textContent('.chip[data-id=a]')).toContain('Event a');
    await app.close();
  });

  it('deletes, and Undo puts the event back at its index', async () => {
    const records = ['a', 'b', 'c', 'd', 'e'].map((id) => rec(id));
    // A window tall enough for the day's third chip (a lower one folds it into "+N more").
    const app = await open(records, { viewport: { width: 1280, height: 1000 } });
    const { page } = app;
    await openChip(page, 'c');
    await page.click('#evForm [data-action=del]');
    expect(await dialogOpen(page)).toBe(false);
    expect((await stored(page))!.map((r) => r.id)).toEqual(['a', 'b', 'd', 'e']);
    expect(await lastToast(page)).toBe('Event deleted');
    await page.click('#toasts .toast button:text("Undo")');
    expect(await stored(page)).toEqual(records);
    await app.close();
  });

  it('duplicates the stored event, not the unsaved form', async () => {
    const records = [rec('a'), rec('b', { loc: 'Hall', remind: 5, repeat: 'daily' })];
    const app = await open(records);
    const { page } = app;
    await openChip(page, 'b');
    await page.fill('[name=title]', 'Unsaved title');
    await page.selectOption('[name=repeat]', 'none');
    await page.click('#evForm [data-action=dup]');
    expect(await dialogOpen(page)).toBe(false);
    const list = (await stored(page))!;
    expect(list.slice(0, 2)).toEqual(records);
    expect(list).toHaveLength(3);
    expect(list[2].id).not.toBe('b');
    expect({ ...list[2], id: 'b' }).toEqual(records[1]);
    expect(await lastToast(page)).toBe('Event duplicated');
    await app.close();
  });
});
