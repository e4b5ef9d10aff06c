// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { settings, defaultSettings } from '../../src/frame/settings';
import { state } from '../../src/frame/state';
import { applyLanguage } from '../../src/model/i18n';
import { events, type CalendarEvent } from '../../src/model/store';
import { eventChip, renderMonth } from '../../src/views/month';
import { renderDay, renderTimeGrid, renderWeek } from '../../src/views/timegrid';
import { renderAgenda } from '../../src/views/agenda';
import { renderMiniMonth, renderUpcoming } from '../../src/views/side';
import { makeEvent } from '../fixtures';

let seq = 0;
function ev(fields: Partial<CalendarEvent>): CalendarEvent {
  seq++;
  return makeEvent(`e${seq}`, { title: `Event ${seq}`, date: '2026-02-10', start: '09:00', end: '10:00', ...fields });
}
function add(...list: Partial<CalendarEvent>[]): CalendarEvent[] {
  const made = list.map(ev);
  events.push(...made);
  return made;
}

function parse(html: string): DocumentFragment {
  const t = document.createElement('template');
  t.innerHTML = html;
  return t.content;
}
/** The event colour an element is drawn in, as the page's styles give it. */
function colourOf(el: HTMLElement): string {
  const copy = el.cloneNode(true) as HTMLElement;
  document.body.append(copy);
  const c = getComputedStyle(copy).getPropertyValue('--c').trim();
  copy.remove();
  return c;
}
const all = (root: ParentNode, sel: string) => [...root.querySelectorAll<HTMLElement>(sel)];
const texts = (root: ParentNode, sel: string) => all(root, sel).map((e) => e.textContent);

function at(y: number, m: number, d: number, h = 9, min = 40) {
  vi.setSystemTime(new Date(y, m - 1, d, h, min));
}

beforeEach(() => {
  vi.useFakeTimers();
  at(2026, 2, 10);
  Object.assign(settings, defaultSettings, { holidays: false, lunar: false });
  applyLanguage('en');
  events.length = 0;
  state.anchorDate = new Date(2026, 1, 10);
});
afterEach(() => {
  vi.useRealTimers();
  events.length = 0;
});

describe('month view', () => {
  it.each([
    ['February 2026, weeks from Sunday', 0, new Date(2026, 1, 14), '2026-02-01', '2026-03-14', 'Sun'],
    ['February 2027, weeks from Monday', 1, new Date(2027, 1, 14), '2027-02-01', '2027-03-14', 'Mon'],
    ['March 2025, weeks from Monday', 1, new Date(2025, 2, 20), '2025-02-24', '2025-04-06', 'Mon'],
    ['March 2025, weeks from Sunday', 0, new Date(2025, 2, 20), '2025-02-23', '2025-04-05', 'Sun'],
  ])('%s: 42 cells from the first day of the week that holds the 1st', (_n, weekStart, anchor, first, last, firstName) => {
    settings.weekStart = weekStart;
    state.anchorDate = anchor;
    const doc = parse(renderMonth());
    const root = doc.firstElementChild!;
    expect(root.className).toBe('month');
    expect([...root.children].map((c) => c.className)).toEqual(['dow', 'grid']);
    expect(texts(doc, '.dow span')).toHaveLength(7);
    expect(doc.querySelector('.dow span')!.textContent).toBe(firstName);
    const cells = all(doc, '.grid .cell');
    expect(cells).toHaveLength(42);
    expect(cells[0].dataset.date).toBe(first);
    expect(cells[41].dataset.date).toBe(last);
    cells.forEach((c, i) => {
      expect(c.dataset.action).toBe('cell');
      expect(c.style.getPropertyValue('--i')).toBe(String(i));
    });
    const inMonth = cells.filter((c) => !c.classList.contains('dim'));
    expect(inMonth.every((c) => new Date(c.dataset.date!).getUTCMonth() === anchor.getMonth())).toBe(true);
    expect(inMonth.length).toBe(new Date(anchor.getFullYear(), anchor.getMonth() + 1, 0).getDate());
  });

  it('marks the neighbouring months dim and the current date today', () => {
    at(2026, 3, 2);
    const doc = parse(renderMonth());
    const dim = all(doc, '.cell.dim').map((c) => c.dataset.date);
    expect(dim).toEqual(['2026-01-26', '2026-01-27', '2026-01-28', '2026-01-29', '2026-01-30', '2026-01-31', ...
      ['01', '02', '03', '04', '05', '06', '07', '08'].map((d) => `2026-03-${d}`)]);
    // today may lie in a dim cell: it is marked all the same
    expect(all(doc, '.cell.today').map((c) => c.dataset.date)).toEqual(['2026-03-02']);
    expect(doc.querySelector('.cell.today')!.classList.contains('dim')).toBe(true);
    expect(doc.querySelector('.cell.today .num')!.textContent).toBe('2');
  });

  it.each([
    ['en', 0, new Date(2026, 1, 1), ['W6', 'W7', 'W8', 'W9', 'W10', 'W11']],
    ['vi', 0, new Date(2026, 1, 1), ['Tuần 6', 'Tuần 7', 'Tuần 8', 'Tuần 9', 'Tuần 10', 'Tuần 11']],
    // The row starting Sunday 27 Dec 2026 holds the Monday to Saturday of ISO week 53.
    ['en', 0, new Date(2027, 0, 1), ['W53', 'W1', 'W2', 'W3', 'W4', 'W5']],
    ['en', 1, new Date(2027, 0, 1), ['W53', 'W1', 'W2', 'W3', 'W4', 'W5']],
  ])('%s, week start %i: each row shows the ISO week of its Wednesday', (lang, weekStart, anchor, expected) => {
    applyLanguage(lang);
    Object.assign(settings, { weekNums: true, weekStart });
    state.anchorDate = anchor;
    const doc = parse(renderMonth());
    const cells = all(doc, '.cell');
    expect(all(doc, '.wk')).toHaveLength(6);
    expect(cells.map((c, i) => [i % 7 === 0, !!c.querySelector('.wk')]).every(([a, b]) => a === b)).toBe(true);
    expect(texts(doc, '.wk')).toEqual(expected);
    settings.weekNums = false;
    expect(parse(renderMonth()).querySelector('.wk')).toBeNull();
  });

  it('writes the full lunar label on the first of a lunar month, the day alone otherwise', () => {
    settings.lunar = true;
    state.anchorDate = new Date(2025, 6, 1);
    const doc = parse(renderMonth());
    const lunarOf = (k: string) => doc.querySelector(`[data-date="${k}"] .lunar`)!.textContent;
    expect(lunarOf('2025-07-25')).toBe('1/6+'); // first day of the leap sixth month
    expect(lunarOf('2025-07-26')).toBe('2');
    expect(all(doc, '.cell .lunar')).toHaveLength(42);
    state.anchorDate = new Date(2025, 5, 1);
    expect(parse(renderMonth()).querySelector('[data-date="2025-06-25"] .lunar')!.textContent).toBe('1/6');
    settings.lunar = false;
    expect(parse(renderMonth()).querySelector('.lunar')).toBeNull();
  });

  it('writes the holiday name as text and tooltip, and nothing when holidays are off', () => {
    state.anchorDate = new Date(2025, 8, 1);
    settings.holidays = true;
    let doc = parse(renderMonth());
    const hol = doc.querySelector<HTMLElement>('[data-date="2025-09-02"] .hol')!;
    expect(hol.textContent).toBe('National Day');
    expect(hol.title).toBe('National Day');
    expect(all(doc, '.hol').map((h) => [h.parentElement!.dataset.date, h.textContent])).toEqual([
      ['2025-09-02', 'National Day'],
      ['2025-10-06', 'Mid-Autumn Festival'],
    ]);
    applyLanguage('vi');
    expect(parse(renderMonth()).querySelector('[data-date="2025-09-02"] .hol')!.textContent).toBe('Quốc khánh');
    settings.holidays = false;
    doc = parse(renderMonth());
    expect(doc.querySelector('.hol')).toBeNull();
  });

  it('shows three chips and a "+N more" button that goes to the day', () => {
    add(
      { title: 'late', start: '18:00', end: '' },
      { title: 'early', start: '08:00' },
      { title: 'holiday', allDay: true, start: '', end: '' },
      { title: 'noon', start: '12:00' },
      { date: '2026-02-11', title: 'a' },
      { date: '2026-02-11', title: 'b' },
      { date: '2026-02-11', title: 'c' },
    );
    const doc = parse(renderMonth());
    const four = doc.querySelector('[data-date="2026-02-10"]')!;
    expect(texts(four, '.chip')).toEqual(['holiday', '08:00 early', '12:00 noon']);
    const more = four.querySelector<HTMLElement>('button.more')!;
    expect(more.textContent).toBe('+1 more');
    expect(more.dataset).toMatchObject({ action: 'goto', date: '2026-02-10' });
    const three = doc.querySelector('[data-date="2026-02-11"]')!;
    expect(all(three, '.chip')).toHaveLength(3);
    expect(three.querySelector('.more')).toBeNull();
    applyLanguage('vi');
    expect(parse(renderMonth()).querySelector('[data-date="2026-02-10"] .more')!.textContent).toBe('+1 nữa');
  });

  it('puts the content of a cell in order: week, lunar, number, holiday, chips, overflow', () => {
    Object.assign(settings, { weekNums: true, lunar: true, holidays: true });
    // 2 September 2024, National Day, begins a row of weeks from Monday
    state.anchorDate = new Date(2024, 8, 1);
    add(...[1, 2, 3, 4].map(() => ({ date: '2024-09-02' })));
    const cell = parse(renderMonth()).querySelector('[data-date="2024-09-02"]')!;
    expect([...cell.children].map((c) => c.tagName.toLowerCase() + '.' + c.classList[0])).toEqual([
      'span.wk',
      'span.lunar',
      'span.num',
      'div.hol',
      'button.chip',
      'button.chip',
      'button.chip',
      'button.more',
    ]);
  });

  it('gives every chip of a repeating event the date of its own cell', () => {
    const [weekly] = add({ title: 'Standup', date: '2026-02-03', repeat: 'weekly' });
    const doc = parse(renderMonth());
    const chips = all(doc, '.chip');
    expect(chips.map((c) => c.dataset.date)).toEqual(['2026-02-03', '2026-02-10', '2026-02-17', '2026-02-24', '2026-03-03']);
    expect(chips.map((c) => c.closest<HTMLElement>('.cell')!.dataset.date)).toEqual(chips.map((c) => c.dataset.date));
    expect(chips.every((c) => c.dataset.id === weekly.id)).toBe(true);
  });
});

describe('eventChip', () => {
  it('carries the action, id, date, colour and whole title', () => {
    const e = ev({ id: 'x"><img src=x>', title: '<b>Plan & "review"</b>', start: '09:05', color: '#d93025' });
    const chip = parse(eventChip(e, '2026-02-17')).firstElementChild as HTMLButtonElement;
    expect(chip.tagName).toBe('BUTTON');
    expect(chip.classList[0]).toBe('chip');
    expect(chip.getAttribute('draggable')).toBe('true');
    expect(chip.dataset).toMatchObject({ action: 'edit', id: 'x"><img src=x>', date: '2026-02-17' });
    expect(colourOf(chip)).toBe('#d93025');
    expect(chip.title).toBe('<b>Plan & "review"</b>');
    expect(chip.querySelector('em')!.textContent).toBe('09:05');
    expect(chip.textContent).toBe('09:05 <b>Plan & "review"</b>');
    expect(chip.querySelector('b, img')).toBeNull();
  });

  it('shows no time for an all-day event and 12-hour times when asked', () => {
    expect(parse(eventChip(ev({ allDay: true, start: '', end: '' }), '2026-02-10')).querySelector('em')).toBeNull();
    settings.timeFmt = '12';
    const chip = parse(eventChip(ev({ title: 'Gym', start: '09:00' }), '2026-02-10')).firstElementChild!;
    expect(chip.textContent).toBe('9:00 AM Gym');
  });

  it.each([
    ['a colour in hex, in either case', '#1A73E8', '#1a73e8'],
    ['a colour by name', 'rebeccapurple', 'rebeccapurple'],
    ['a short hex colour', '#0a0', '#0a0'],
    ['a value that tries to leave its attribute', '#fff" onclick="alert(1)', '#fff" onclick="alert(1)'],
    ['a value that is no text', { toString: 0 }, ''],
  ])('draws %s in that colour, as nothing but the colour', (_n, color, shown) => {
    const chip = parse(eventChip(ev({ title: 'T', color: color as string }), '2026-02-10')).firstElementChild as HTMLElement;
    expect(chip.getAttributeNames().sort()).toEqual(
      ['aria-label', 'class', 'data-action', 'data-date', 'data-id', 'draggable', 'title', ...(chip.hasAttribute('style') ? ['style'] : [])].sort(),
    );
    expect(chip.textContent).toBe('09:00 T');
    expect(colourOf(chip)).toBe(shown);
  });

  it('gives the chips of one colour one class, and another colour another', () => {
    const chips = ['#188038', '#188038', '#d93025'].map((color) => parse(eventChip(ev({ color }), '2026-02-10')).firstElementChild as HTMLElement);
    expect(chips.map((c) => c.hasAttribute('style'))).toEqual([false, false, false]);
    expect(chips[0].className).toBe(chips[1].className);
    expect(chips[2].className).not.toBe(chips[0].className);
    expect(chips.map(colourOf)).toEqual(['#188038', '#188038', '#d93025']);
  });
});

describe('time grid', () => {
  const block = (doc: ParentNode, title: string) =>
    all(doc, '.ev').find((b) => b.querySelector('b')!.textContent === title)!;

  it('writes the header, all-day row, hour scale and day columns of a week', () => {
    state.anchorDate = new Date(2026, 1, 12); // Thursday; the week runs Monday 9 to Sunday 15
    const doc = parse(renderWeek());
    const tg = doc.querySelector<HTMLElement>('.tg')!;
    expect(tg.style.getPropertyValue('--cols')).toBe('7');
    expect(tg.style.getPropertyValue('--h')).toBe('52px');
    expect([...tg.children].map((c) => c.className)).toEqual(['tg-head', 'tg-allday', 'tg-scroll']);
    const heads = all(doc, '.tg-head .th');
    expect(heads.map((h) => h.dataset.date)).toEqual(['09', '10', '11', '12', '13', '14', '15'].map((d) => `2026-02-${d}`));
    expect(heads.every((h) => h.dataset.action === 'goto')).toBe(true);
    expect(heads.map((h) => h.querySelector('b')!.textContent)).toEqual(['9', '10', '11', '12', '13', '14', '15']);
    expect(heads[0].querySelector('small')!.textContent).toBe('Mon');
    expect(doc.querySelector('.tg-head')!.firstElementChild!.className).toBe('wkn');
    expect(doc.querySelector('.wkn')!.textContent).toBe('');
    expect(doc.querySelector('.tg-allday > .gut small')!.textContent).toBe('All day');
    expect(all(doc, '.tg-allday .ad').map((a) => [a.dataset.action, a.dataset.date])).toEqual(
      heads.map((h) => ['cell', h.dataset.date]),
    );
    const body = doc.querySelector<HTMLElement>('.tg-scroll > .tg-body')!;
    expect(body.style.height).toBe('1248px');
    // A row a half hour, headed by its time; whole hours after midnight show it at their top.
    const rows = all(body, '.tg-r[role=row]');
    expect(rows).toHaveLength(48);
    expect(rows.map((r) => r.querySelector('[role=rowheader]')!.getAttribute('aria-label')).slice(0, 3)).toEqual(['00:00', '00:30', '01:00']);
    expect(rows.every((r) => all(r, '[role=gridcell]').map((c) => c.dataset.date).join() === heads.map((h) => h.dataset.date).join())).toBe(true);
    const hours = all(body, '.tg-t span');
    expect(hours).toHaveLength(23);
    expect([hours[0].textContent, rows.indexOf(hours[0].closest('.tg-r')!), hours[22].textContent, rows.indexOf(hours[22].closest('.tg-r')!)]).toEqual([
      '01:00',
      2,
      '23:00',
      46,
    ]);
    expect(all(body, '.col').map((c) => [c.dataset.action, c.dataset.date])).toEqual(heads.map((h) => ['col', h.dataset.date]));
  });

  it('reads the hour scale in 12-hour mode and shows lunar dates in full', () => {
    Object.assign(settings, { timeFmt: '12', lunar: true });
    state.anchorDate = new Date(2025, 6, 25);
    const doc = parse(renderDay());
    const hours = texts(doc, '.tg-t span');
    expect([hours[0], hours[11], hours[22]]).toEqual(['1:00 AM', '12:00 PM', '11:00 PM']);
    expect(doc.querySelector('.th .lunar-s')!.textContent).toBe('1/6+');
    state.anchorDate = new Date(2025, 6, 26);
    expect(parse(renderDay()).querySelector('.th .lunar-s')!.textContent).toBe('2/6+');
  });

  it('tints today and draws the current-time line there only', () => {
    at(2026, 2, 11, 9, 40);
    state.anchorDate = new Date(2026, 1, 11);
    const doc = parse(renderWeek());
    expect(all(doc, '.th.today').map((h) => h.dataset.date)).toEqual(['2026-02-11']);
    expect(all(doc, '.col.today').map((h) => h.dataset.date)).toEqual(['2026-02-11']);
    const now = all(doc, '.now');
    expect(now).toHaveLength(1);
    expect(now[0].parentElement!.dataset.date).toBe('2026-02-11');
    expect(parseFloat(now[0].style.top)).toBeCloseTo((580 * 52) / 60, 1);
    state.anchorDate = new Date(2026, 1, 18);
    const other = parse(renderWeek());
    expect(other.querySelector('.now, .today')).toBeNull();
  });

  it.each([
    ['a 10-minute event', '09:00', '09:10', 468, 24],
    ['an event without an end', '09:00', '', 468, 24],
    ['a one-hour event', '09:00', '10:00', 468, 50],
    ['an event at 23:45, reaching 11 px below the body', '23:45', '', 1235, 24],
    ['an end before its start', '14:00', '13:00', (840 * 52) / 60, 24],
  ])('places %s', (_n, start, end, top, height) => {
    add({ title: 'X', start, end });
    const b = block(parse(renderDay()), 'X');
    // Placed in the half hour it starts in, from that half hour's top.
    expect((Number(b.closest<HTMLElement>('.hc')!.dataset.min) * 52) / 60 + parseFloat(b.style.top)).toBeCloseTo(top, 1);
    expect(b.style.height).toBe(`${height}px`);
    expect(b.style.left).toBe('calc(0% + 2px)');
    expect(b.style.width).toBe('calc(100% - 4px)');
  });

  it('sets overlapping events side by side and gives the next cluster the full width', () => {
    add({ title: 'A', start: '09:00', end: '10:00' }, { title: 'B', start: '09:30', end: '11:00' }, { title: 'C', start: '11:00', end: '12:00' });
    const doc = parse(renderDay());
    expect(['A', 'B', 'C'].map((t) => [block(doc, t).style.left, block(doc, t).style.width])).toEqual([
      ['calc(0% + 2px)', 'calc(50% - 4px)'],
      ['calc(50% + 2px)', 'calc(50% - 4px)'],
      ['calc(0% + 2px)', 'calc(100% - 4px)'],
    ]);
  });

  it('writes a block with its action, colour and time line', () => {
    const [e] = add({ id: 'id"<', title: 'Review <1>', start: '09:00', end: '10:30', loc: 'Room 4', color: '#188038' });
    let b = block(parse(renderDay()), 'Review <1>');
    expect(b.tagName).toBe('BUTTON');
    expect(b.getAttribute('draggable')).toBe('true');
    expect(b.dataset).toMatchObject({ action: 'edit', id: e.id, date: '2026-02-10' });
    expect(b.style.getPropertyValue('--c')).toBe('#188038');
    expect(b.querySelector('small')!.textContent).toBe('09:00–10:30 · Room 4');
    settings.timeFmt = '12';
    e.loc = '';
    b = block(parse(renderDay()), 'Review <1>');
    expect(b.querySelector('small')!.textContent).toBe('9:00 AM–10:30 AM');
    e.end = '';
    expect(block(parse(renderDay()), 'Review <1>').querySelector('small')!.textContent).toBe('9:00 AM');
    e.start = '14:00';
    e.end = '13:00';
    settings.timeFmt = '24';
    expect(block(parse(renderDay()), 'Review <1>').querySelector('small')!.textContent).toBe('14:00–13:00');
  });

  it('puts every all-day event in the all-day row and timed ones in the body', () => {
    add(...[1, 2, 3, 4, 5].map((n) => ({ title: `all ${n}`, allDay: true, start: '', end: '' })), { title: 'timed' });
    const doc = parse(renderDay());
    expect(texts(doc, '.ad .chip')).toEqual(['all 1', 'all 2', 'all 3', 'all 4', 'all 5']);
    expect(all(doc, '.ad .chip').every((c) => c.dataset.date === '2026-02-10')).toBe(true);
    expect(texts(doc, '.hc .ev b')).toEqual(['timed']);
  });

  it('shows a holiday in its day header and as its tooltip', () => {
    settings.holidays = true;
    state.anchorDate = new Date(2025, 8, 2);
    const doc = parse(renderDay());
    expect(doc.querySelector<HTMLElement>('.th')!.title).toBe('National Day');
    expect(doc.querySelector('.th .th-hol')!.textContent).toBe('National Day');
    settings.holidays = false;
    const off = parse(renderDay());
    expect(off.querySelector('.th')!.hasAttribute('title')).toBe(false);
    expect(off.textContent).not.toContain('National Day');
  });

  it.each([
    ['the day view', () => renderDay(), 'W1'],
    ['the week view', () => renderWeek(), 'W1'],
    ['a grid starting mid-week', () => renderTimeGrid([new Date(2025, 0, 3), new Date(2025, 0, 4)]), 'W1'],
  ])('numbers the week in %s from the week that holds the first day', (_n, r, expected) => {
    Object.assign(settings, { weekNums: true, weekStart: 1 });
    state.anchorDate = new Date(2025, 0, 3);
    expect(parse(r()).querySelector('.wkn')!.textContent).toBe(expected);
  });
});

describe('agenda', () => {
  it('shows the empty state when nothing falls in the 60 days', () => {
    add({ date: '2026-04-11' }); // day 60 after the anchor, just outside
    const doc = parse(renderAgenda());
    const empty = doc.querySelector('.agenda > .empty')!;
    expect(empty.querySelector('svg path')).not.toBeNull();
    expect(empty.querySelector('p')!.textContent).toBe('Nothing coming up');
    expect(doc.querySelector('section')).toBeNull();
    applyLanguage('vi');
    expect(parse(renderAgenda()).querySelector('.empty p')!.textContent).toBe('Không có sự kiện sắp tới');
  });

  it('lists days with events or a holiday from the anchor on, holiday-only days without rows', () => {
    settings.holidays = true;
    state.anchorDate = new Date(2025, 7, 20);
    at(2025, 8, 25);
    add({ date: '2025-08-19', title: 'before' }, { date: '2025-08-22', title: 'Trip', allDay: true, start: '', end: '' }, { date: '2025-08-25', title: 'Dentist' });
    const doc = parse(renderAgenda());
    const sections = all(doc, '.agenda > section');
    expect(sections.map((s) => s.querySelector('.a-date b')!.textContent)).toEqual(['22', '25', '2', '6']);
    expect(sections.map((s) => s.style.getPropertyValue('--i'))).toEqual(['0', '1', '2', '3']);
    const national = sections[2];
    expect(national.querySelector('.a-hol')!.textContent).toBe('National Day');
    expect(national.querySelector('.a-ev')).toBeNull();
    expect(sections[3].querySelector('.a-hol')!.textContent).toBe('Mid-Autumn Festival');
    expect(all(doc, '.a-date.today').map((d) => d.querySelector('b')!.textContent)).toEqual(['25']);
    expect(sections[0].querySelector('.a-date small')!.textContent).toBe('Aug Fri');
    settings.holidays = false;
    expect(all(parse(renderAgenda()), 'section')).toHaveLength(2);
  });

  it.each([
    ['location only', 'Room 4', '', 'Room 4'],
    ['description only', '', 'Bring slides', 'Bring slides'],
    ['both, joined', 'Room 4', 'Bring <slides>', 'Room 4 · Bring <slides>'],
    ['neither', '', '', null],
  ])('writes the detail line: %s', (_n, loc, desc, expected) => {
    add({ loc, desc });
    const row = parse(renderAgenda()).querySelector('.a-ev')!;
    expect(row.querySelector('small')?.textContent ?? null).toBe(expected);
  });

  it.each([
    ['an all-day event', { allDay: true, start: '', end: '' }, 'All day'],
    ['a timed event without an end', { start: '09:00', end: '' }, '09:00'],
    ['a timed event with an end', { start: '09:00', end: '10:30' }, '09:00 – 10:30'],
  ])('writes the time column of %s', (_n, fields, expected) => {
    const [e] = add({ ...fields, id: '"x"', title: '<T>', color: '#e37400' });
    const row = parse(renderAgenda()).querySelector<HTMLElement>('.a-ev')!;
    expect(row.querySelector('.a-time')!.textContent).toBe(expected);
    expect(row.querySelector('b')!.textContent).toBe('<T>');
    expect(row.dataset).toMatchObject({ action: 'edit', id: e.id, date: '2026-02-10' });
    expect(colourOf(row)).toBe('#e37400');
  });

  it('gives a daily series a section on each of the 60 days and caps the stagger at 12', () => {
    add({ date: '2026-01-01', repeat: 'daily', allDay: true, start: '', end: '' });
    const sections = all(parse(renderAgenda()), 'section');
    expect(sections).toHaveLength(60);
    expect(sections.map((s) => Number(s.style.getPropertyValue('--i')))).toEqual([...Array(60)].map((_, i) => Math.min(i, 12)));
    expect(sections[59].querySelector<HTMLElement>('.a-ev')!.dataset.date).toBe('2026-04-10');
  });
});

describe('mini month', () => {
  it('shows the anchor month with dim, today and selected days and event dots', () => {
    at(2026, 2, 10);
    state.anchorDate = new Date(2026, 1, 20);
    add({ date: '2026-03-03' }, { date: '2026-02-10' });
    const doc = parse(renderMiniMonth());
    expect(doc.querySelector('.mini-h > span')!.textContent).toBe('February 2026');
    const arrows = all(doc, '.mini-h button');
    expect(arrows.map((a) => [a.className, a.dataset.action, !!a.querySelector('svg'), a.title])).toEqual([
      ['icon-btn sm rp', 'mprev', true, ''],
      ['icon-btn sm rp', 'mnext', true, ''],
    ]);
    expect(texts(doc, '.mini-g .dow')).toEqual(['M', 'T', 'W', 'T', 'F', 'S', 'S']);
    const days = all(doc, '.mini-g .md');
    expect(days).toHaveLength(42);
    expect(days[0].dataset.date).toBe('2026-01-26');
    expect(days.every((d) => d.dataset.action === 'mday')).toBe(true);
    expect(all(doc, '.md.today').map((d) => d.dataset.date)).toEqual(['2026-02-10']);
    expect(all(doc, '.md.sel').map((d) => d.dataset.date)).toEqual(['2026-02-20']);
    expect(all(doc, '.md.dim')).toHaveLength(14);
    // a dim day of the next month shows its dot too
    expect(all(doc, '.md i').map((i) => i.parentElement!.dataset.date)).toEqual(['2026-02-10', '2026-03-03']);
    expect(doc.querySelector('[data-date="2026-02-10"]')!.textContent).toBe('10');
  });

  it('marks a day that is both today and selected with both classes', () => {
    const d = parse(renderMiniMonth()).querySelector('[data-date="2026-02-10"]')!;
    expect(d.className).toBe('md today sel');
  });
});

describe('upcoming list', () => {
  const entries = () => {
    const doc = parse(renderUpcoming());
    return all(doc, '.up').map((u) => [u.querySelector('b')!.textContent, u.querySelector('small')!.textContent]);
  };

  it('drops today’s timed events once they have ended and keeps all-day ones', () => {
    at(2026, 2, 10, 10, 0);
    add(
      { title: 'ended a minute ago', start: '09:00', end: '09:59' },
      { title: 'ends now', start: '09:00', end: '10:00' },
      { title: 'running', start: '09:30', end: '11:00' },
      { title: 'started, no end', start: '09:59', end: '' },
      { title: 'starts now, no end', start: '10:00', end: '' },
      { title: 'all day', allDay: true, start: '', end: '' },
    );
    expect(entries()).toEqual([
      ['all day', 'Today'],
      ['ends now', 'Today · 09:00'],
      ['running', 'Today · 09:30'],
      ['starts now, no end', 'Today · 10:00'],
    ]);
  });

  it('stops at five, also in the middle of a day, and dates later days', () => {
    at(2026, 2, 10, 8, 0);
    add(
      { title: 'daily', date: '2026-02-01', repeat: 'daily', start: '07:00', end: '' },
      { title: 'later', date: '2026-02-14', start: '06:00' },
    );
    expect(entries()).toEqual([
      ['daily', 'Wed, Feb 11 · 07:00'],
      ['daily', 'Thu, Feb 12 · 07:00'],
      ['daily', 'Fri, Feb 13 · 07:00'],
      ['later', 'Sat, Feb 14 · 06:00'],
      ['daily', 'Sat, Feb 14 · 07:00'],
    ]);
    events.length = 0;
    add(...[1, 2, 3, 4, 5, 6, 7].map((n) => ({ title: `t${n}`, start: `1${n}:00`, end: '' })));
    expect(entries().map(([t]) => t)).toEqual(['t1', 't2', 't3', 't4', 't5']);
  });

  it('writes each entry with its action, occurrence date and colour', () => {
    const [e] = add({ id: 'a"b', title: '<Trip>', date: '2026-02-01', repeat: 'weekly', allDay: true, start: '', end: '', color: '#a142f4' });
    const doc = parse(renderUpcoming());
    expect(doc.querySelector('h3')!.textContent).toBe('Upcoming');
    const ups = all(doc, 'button.up.rp');
    // 15 March lies 33 days ahead, beyond the 30 days the list looks at
    expect(ups.map((u) => u.dataset.date)).toEqual(['2026-02-15', '2026-02-22', '2026-03-01', '2026-03-08']);
    expect(ups[0].dataset).toMatchObject({ action: 'edit', id: e.id });
    expect(colourOf(ups[0])).toBe('#a142f4');
    expect(ups[0].firstElementChild!.tagName).toBe('SPAN');
    expect(ups[0].querySelector('b')!.textContent).toBe('<Trip>');
    expect(ups[0].querySelector('small')!.textContent).toBe('Sun, Feb 15');
  });

  it('lists an event over several days once, and keeps one running past midnight today', () => {
    at(2026, 2, 10, 10, 0);
    add(
      { title: 'night before', date: '2026-02-09', start: '22:00', end: '02:00', endDate: '2026-02-10' },
      { title: 'night', date: '2026-02-10', start: '08:00', end: '02:00', endDate: '2026-02-11' },
      { title: 'trip', date: '2026-02-12', endDate: '2026-02-14', allDay: true, start: '', end: '' },
      { title: 'conference', date: '2026-02-09', endDate: '2026-02-11', allDay: true, start: '', end: '' },
    );
    expect(entries()).toEqual([
      ['conference', 'Today'],
      ['night', 'Today · 08:00'],
      ['trip', 'Thu, Feb 12'],
    ]);
  });

  it('says when nothing comes up in the next 30 days', () => {
    add({ date: '2026-03-12' }); // 30 days after today: outside
    const doc = parse(renderUpcoming());
    expect(doc.querySelector('.up')).toBeNull();
    expect(doc.querySelector('p.muted')!.textContent).toBe('Nothing coming up');
    applyLanguage('vi');
    const vi = parse(renderUpcoming());
    expect(vi.querySelector('h3')!.textContent).toBe('Sắp tới');
    events.push(ev({ date: '2026-02-10', start: '23:00' }));
    expect(parse(renderUpcoming()).querySelector('small')!.textContent).toBe('Hôm nay · 23:00');
  });
});

describe('bounds on what a view draws', () => {
  it('draws 50 rows of a crowded agenda day and "+N more" for the rest, which draws 200 more', () => {
    const crowd = add(...Array.from({ length: 300 }, (_, i) => ({ date: '2026-02-11', start: i < 120 ? '08:00' : '07:00' })));
    add({ date: '2026-02-12' });
    const doc = parse(renderAgenda());
    const [crowded, next] = all(doc, 'section');
    expect(all(crowded, '.a-ev')).toHaveLength(50);
    // The earliest first, in list order.
    expect(all(crowded, '.a-ev').map((r) => r.dataset.id)).toEqual(crowd.slice(120, 170).map((e) => e.id));
    const more = crowded.querySelector<HTMLElement>('.more')!;
    expect(more.textContent).toBe('+250 more');
    expect(more.dataset).toMatchObject({ action: 'moreRows', date: '2026-02-11' });
    expect(all(next, '.a-ev')).toHaveLength(1);
    state.agendaRows.set('2026-02-11', 250);
    const longer = all(parse(renderAgenda()), 'section')[0];
    expect(all(longer, '.a-ev')).toHaveLength(250);
    expect(longer.querySelector('.more')!.textContent).toBe('+50 more');
    state.agendaRows.clear();
  });

  it('draws 50 blocks (20 in a week) and 20 all-day chips of a crowded day in the grid; "+N more" counts the rest', () => {
    add(...Array.from({ length: 120 }, () => ({ date: '2026-02-11', start: '08:00' })));
    add(...Array.from({ length: 30 }, () => ({ date: '2026-02-11', allDay: true, start: '', end: '' })));
    state.anchorDate = new Date(2026, 1, 11);
    for (const [html, action, blocks] of [
      [renderWeek(), 'goto', 20],
      [renderDay(), 'agendaAt', 50],
    ] as const) {
      const doc = parse(html);
      expect(all(doc, '.hc[data-date="2026-02-11"] .ev')).toHaveLength(blocks);
      expect(all(doc, '.ad[data-date="2026-02-11"] .chip')).toHaveLength(20);
      const more = doc.querySelector<HTMLElement>('.ad[data-date="2026-02-11"] .more')!;
      expect(more.textContent).toBe(`+${130 - blocks} more`);
      expect(more.dataset).toMatchObject({ action, date: '2026-02-11' });
    }
    expect(parse(renderWeek()).querySelectorAll('.more')).toHaveLength(1);
  });

  it('draws a bounded page of every view for 100,000 daily series, and counts them all', () => {
    for (let i = 0; i < 100_000; i++)
      events.push(makeEvent(`d${i}`, { title: `Daily ${i}`, date: '2026-01-01', start: `${10 + (i % 9)}:00`, end: '', repeat: 'daily' }));
    state.anchorDate = new Date(2026, 1, 11);
    const month = parse(renderMonth());
    expect(month.querySelector<HTMLElement>('.cell[data-date="2026-02-11"] .more')!.textContent).toBe('+99997 more');
    expect(month.querySelector('.cell[data-date="2025-12-31"] .chip')).toBeNull();
    const week = parse(renderWeek());
    expect(all(week, '.hc .ev')).toHaveLength(7 * 20);
    expect(texts(week, '.ad .more')).toEqual(Array(7).fill('+99980 more'));
    // The earliest start first: the series at 10:00, in list order.
    expect(all(week, '.hc[data-date="2026-02-11"] .ev').slice(0, 2).map((b) => b.dataset.id)).toEqual(['d0', 'd9']);
    // 400 rows in all: 50 on each of the first eight days, then each day only its count.
    const agenda = parse(renderAgenda());
    const sections = all(agenda, 'section');
    expect(sections).toHaveLength(60);
    expect(sections.map((s) => all(s, '.a-ev').length)).toEqual([...Array(8).fill(50), ...Array(52).fill(0)]);
    expect(texts(agenda, '.more')).toEqual([...Array(8).fill('+99950 more'), ...Array(52).fill('+100000 more')]);
    state.anchorDate = new Date(2026, 0, 11);
    const mini = parse(renderMiniMonth());
    expect(all(mini, '.md').filter((d) => d.querySelector('i')).map((d) => d.dataset.date)[0]).toBe('2026-01-01');
    expect(mini.querySelector('.md[data-date="2025-12-31"] i')).toBeNull();
    expect(all(parse(renderUpcoming()), '.up')).toHaveLength(5);
  }, 120_000);

  it('draws only the start of a huge title, place or description, whole code points only', () => {
    const marks = 'a' + '\u0301'.repeat(512_000);
    // What each view draws without the event: the grids' own markup.
    const empty = [renderAgenda(), renderMonth(), renderWeek(), renderUpcoming()].map((html) => html.length);
    add({ title: '😀'.repeat(600_000), loc: 'x'.repeat(1_000_000), desc: marks });
    for (const [i, html] of [renderAgenda(), renderMonth(), renderWeek(), renderUpcoming()].entries()) {
      expect(html.length - empty[i]).toBeLessThan(20_000);
      expect(html).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])/);
    }
    const agenda = parse(renderAgenda());
    expect(agenda.querySelector('.a-ev b')!.textContent).toBe('😀'.repeat(150));
  });
});
