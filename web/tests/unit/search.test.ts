// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import { settings } from '../../src/frame/settings';
import { applyLanguage } from '../../src/model/i18n';
import { events, type CalendarEvent } from '../../src/model/store';
import { findMatches, runSearch } from '../../src/interaction/search';
import { makeEvent } from '../fixtures';

let seq = 0;
function ev(over: Partial<CalendarEvent>): CalendarEvent {
  seq++;
  return makeEvent(`e${seq}`, { title: `Event ${seq}`, start: '09:00', end: '10:00', ...over });
}

function setEvents(list: CalendarEvent[]): void {
  events.splice(0, events.length, ...list);
}

const box = () => document.getElementById('results') as HTMLElement;
const titles = () => [...box().querySelectorAll('.res b')].map((b) => b.textContent);

beforeEach(() => {
  document.body.innerHTML = '<div class="search"><input id="q"><div id="results" hidden></div></div>';
  applyLanguage('en');
  settings.timeFmt = '24';
  setEvents([]);
});

describe('runSearch', () => {
  it('opens a series whose first day was left out on its first remaining occurrence', () => {
    setEvents([ev({ title: 'Yoga', date: '2026-01-05', repeat: 'weekly', exdates: ['2026-01-05', '2026-01-12'] }), ev({ title: 'Yoga mat', date: '2026-01-07' })]);
    runSearch('yoga');
    const res = [...box().querySelectorAll<HTMLElement>('.res')];
    expect(res.map((r) => r.dataset.date)).toEqual(['2026-01-19', '2026-01-07']);
    expect(res[0].querySelector('small')!.textContent).toBe('Jan 19, 2026 · 09:00');
  });

  it.each([
    ['tet', []],
    ['TẾT', ['Tết Nguyên đán']],
    ['  tết  ', ['Tết Nguyên đán']],
    ['lunch meeting', ['Team lunch']],
    ['room 4', ['Team lunch']],
    ['nguyên đán', ['Tết Nguyên đán']],
  ])('query %j lists %j', (query, expected) => {
    setEvents([
      ev({ title: 'Tết Nguyên đán', allDay: true, start: '', end: '' }),
      ev({ title: 'Team lunch', desc: 'meeting room', loc: 'Room 4' }),
    ]);
    runSearch(query);
    expect(box().hidden).toBe(false);
    expect(titles()).toEqual(expected);
  });

  it.each(['2025', '03-10', '#1a73e8', 'weekly', '09:00', 'e1'])(
    'does not search date, colour, repeat, time or id (%j)',
    (query) => {
      setEvents([ev({ id: 'e1', title: 'Standup', repeat: 'weekly' })]);
      runSearch(query);
      expect(box().hidden).toBe(false);
      expect(box().innerHTML).toBe('<p class="muted">No events found</p>');
    },
  );

  it.each(['', '   ', '\t\n'])('hides the list for the blank query %j', (query) => {
    setEvents([ev({ title: 'Anything' })]);
    runSearch('any');
    expect(box().hidden).toBe(false);
    runSearch(query);
    expect(box().hidden).toBe(true);
  });

  it('shows the eight earliest by stored date, list order on ties, time of day ignored', () => {
    setEvents([
      ev({ title: 'm9', date: '2025-06-01' }),
      ev({ title: 'm2', date: '2025-01-02', start: '18:00' }),
      ev({ title: 'm10', date: '2026-01-01' }),
      ev({ title: 'm3', date: '2025-01-02', start: '07:00' }),
      ev({ title: 'other', date: '2020-01-01' }),
      ev({ title: 'm1', date: '2024-12-31', repeat: 'daily' }),
      ev({ title: 'm4', date: '2025-02-01' }),
      ev({ title: 'm5', date: '2025-02-01', allDay: true, start: '', end: '' }),
      ev({ title: 'm6', date: '2025-03-01' }),
      ev({ title: 'm7', date: '2025-03-01' }),
      ev({ title: 'm8', date: '2025-04-01' }),
    ]);
    runSearch('M');
    expect(titles()).toEqual(['m1', 'm2', 'm3', 'm4', 'm5', 'm6', 'm7', 'm8']);
  });

  it('writes each result as an edit action with escaped texts, date and start time', () => {
    setEvents([
      ev({ id: 'x"><b>', title: '<img src=x onerror=alert(1)>', date: '2025-01-05', start: '14:30', color: '#d93025' }),
      ev({ id: 'a2', title: 'All <day>', date: '2025-01-06', allDay: true, start: '', end: '' }),
    ]);
    runSearch('<');
    const res = [...box().querySelectorAll<HTMLButtonElement>('button.res')];
    expect(res).toHaveLength(2);
    expect(box().querySelector('img')).toBeNull();
    expect(res.map((r) => [r.dataset.action, r.dataset.id, r.dataset.date, r.style.getPropertyValue('--c')])).toEqual([
      ['edit', 'x"><b>', '2025-01-05', '#d93025'],
      ['edit', 'a2', '2025-01-06', '#1a73e8'],
    ]);
    expect(res.map((r) => r.querySelector('b')!.textContent)).toEqual(['<img src=x onerror=alert(1)>', 'All <day>']);
    expect(res.map((r) => r.querySelector('small')!.textContent)).toEqual(['Jan 5, 2025 · 14:30', 'Jan 6, 2025']);
    expect(res[0].firstElementChild!.tagName).toBe('I');

    settings.timeFmt = '12';
    runSearch('<img');
    expect(box().querySelector('small')!.textContent).toBe('Jan 5, 2025 · 2:30 PM');
  });

  it('writes the date in the chosen language', () => {
    applyLanguage('vi');
    setEvents([ev({ title: 'Họp', date: '2025-01-05', allDay: true, start: '', end: '' })]);
    runSearch('họp');
    const expected = new Intl.DateTimeFormat('vi-VN', { day: 'numeric', month: 'short', year: 'numeric' }).format(
      new Date(2025, 0, 5),
    );
    expect(box().querySelector('small')!.textContent).toBe(expected);
    runSearch('nothing');
    expect(box().textContent).toBe('Không tìm thấy sự kiện');
  });
});

describe('findMatches', () => {
  // Reference: filter everything, stable sort by date, keep the first few.
  function reference(needle: string, list: CalendarEvent[], limit: number): CalendarEvent[] {
    return list
      .filter((e) => `${e.title} ${e.desc} ${e.loc}`.toLowerCase().includes(needle))
      .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0))
      .slice(0, limit);
  }

  it('agrees with a full sort on random lists', () => {
    let s = 7;
    const rnd = (n: number) => ((s = (s * 1103515245 + 12345) % 2147483648), s % n);
    const words = ['alpha', 'Beta', 'gamma', 'ĐÀ', 'đà nẵng', 'x'];
    for (let round = 0; round < 200; round++) {
      const list = Array.from({ length: rnd(40) }, () =>
        ev({
          title: words[rnd(words.length)],
          desc: rnd(2) ? words[rnd(words.length)] : '',
          loc: rnd(3) ? '' : words[rnd(words.length)],
          date: `2025-0${1 + rnd(3)}-1${rnd(4)}`,
        }),
      );
      const needle = ['a', 'đà', 'beta', 'a g', 'a đà', 'x', 'ta a'][rnd(7)];
      const limit = [1, 3, 8][rnd(3)];
      expect(findMatches(needle, list, limit).map((e) => e.id)).toEqual(reference(needle, list, limit).map((e) => e.id));
    }
  });

  it('treats a missing description or location as empty', () => {
    const e = ev({ title: 'Dentist' });
    delete (e as Partial<CalendarEvent>).loc;
    delete (e as Partial<CalendarEvent>).desc;
    expect(findMatches('dentist  ', [e])).toEqual([e]);
    expect(findMatches('undefined', [e])).toEqual([]);
  });
});
