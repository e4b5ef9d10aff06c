// What the layout walk shows, shared by the page tests (Chromium) and the app tests (WebKitGTK).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

/** The page script, run in the page as `(<source>)(options)`. */
export const layoutCheckSource = readFileSync(join(__dirname, 'layoutCheck.js'), 'utf8');

/** Window sizes of the walk: the minimum window, the default one and three more. */
export const sizes = [
  { width: 860, height: 580 },
  { width: 1000, height: 700 },
  { width: 1200, height: 800 },
  { width: 1440, height: 900 },
  { width: 1920, height: 1080 },
] as const;

export const views = ['month', 'week', 'day', 'agenda'] as const;
export const langs = ['en', 'vi'] as const;
export const themes = ['light', 'dark'] as const;

/** Tuesday 29 April 2025: a week across two months, holidays in the month, lunar 2/4. */
export const shownDate = '2025-04-29';

const colours = ['#1a73e8', '#d93025', '#e37400', '#188038', '#a142f4', '#d01884', '#007b83', '#5f6368'];
let n = 0;
function ev(date: string, title: string, start = '', end = '', more: { loc?: string; desc?: string; endDate?: string; repeat?: string } = {}) {
  n++;
  return {
    id: `lay${n}`,
    title,
    loc: more.loc ?? '',
    desc: more.desc ?? '',
    date,
    allDay: !start,
    start,
    end,
    color: colours[n % colours.length],
    repeat: more.repeat ?? 'none',
    remind: -1,
    ...(more.endDate ? { endDate: more.endDate } : {}),
  };
}

/** Realistic events: short, overlapping, long titles, Vietnamese text, many on one day. */
export const layoutEvents = [
  ev('2025-04-29', 'Standup', '09:00', '09:15', { loc: 'Room 4' }),
  ev('2025-04-29', 'Design review with the platform and payments teams', '09:00', '10:30', { loc: 'Phòng họp tầng 3' }),
  ev('2025-04-29', 'Họp giao ban tuần', '09:30', '11:00', { loc: 'Văn phòng Hà Nội' }),
  ev('2025-04-29', 'Lunch', '12:00', '12:30'),
  ev('2025-04-29', '1:1 with Minh', '14:00', '14:30', { loc: 'Café' }),
  ev('2025-04-29', 'Quarterly planning: budget, hiring and the roadmap for the second half', '15:00', '17:00', { loc: 'Main hall', desc: 'Bring numbers' }),
  ev('2025-04-29', 'Nghỉ lễ 30/4 – 1/5'),
  ev('2025-04-28', 'Gửi báo cáo tháng cho phòng kế toán', '08:30', '09:00'),
  ev('2025-04-28', 'Dentist', '16:00', '16:45', { loc: 'Nha khoa Sài Gòn, 12 Nguyễn Huệ' }),
  ev('2025-04-30', 'Ngày Giải phóng: diễu hành', '07:00', '09:00', { loc: 'Dinh Độc Lập' }),
  ev('2025-04-30', 'Family dinner', '18:30', '21:00'),
  ev('2025-05-01', 'Đi chợ và mua hoa', '06:00', '06:30'),
  ev('2025-05-01', 'Run', '06:15', '06:45'),
  ev('2025-05-01', 'Call home', '06:20', '06:50'),
  ev('2025-05-01', 'Holiday trip to Đà Lạt with the whole extended family'),
  ev('2025-04-10', 'Sprint demo', '10:00', '11:00'),
  ev('2025-04-10', 'Retro', '11:00', '11:30'),
  ev('2025-04-10', 'Release 2.4', '13:00', '14:00'),
  ev('2025-04-10', 'Team drinks', '17:30', '19:00'),
  ev('2025-04-07', 'Giỗ Tổ: về quê', '08:00', '10:00'),
  ev('2025-04-07', 'Buy flowers'),
  ev('2025-04-21', 'A very long title that will never fit in any month cell however wide the window is'),
  // Over several days: bars in lanes, one across the weekend into the next row, one timed.
  ev('2025-04-28', 'Hội nghị khách hàng Đà Nẵng', '', '', { endDate: '2025-04-30' }),
  ev('2025-04-25', 'Off-site', '', '', { endDate: '2025-04-29' }),
  ev('2025-04-09', 'Workshop', '13:00', '12:00', { endDate: '2025-04-11' }),
  // Every Tuesday: one occurrence is deleted from its details, which asks which ones.
  ev('2025-01-07', 'Weekly sync', '13:00', '13:30', { repeat: 'weekly' }),
];

/** The weekly series, shown on the fixture's day. */
export const seriesId = layoutEvents[layoutEvents.length - 1].id;

const dayMs = 86_400_000;
const dayNumber = (key: string) => Date.UTC(+key.slice(0, 4), +key.slice(5, 7) - 1, +key.slice(8, 10)) / dayMs;

/** Events per day (each day an event covers), for the month view's "+N more". */
export const eventCounts: Record<string, number> = {};
for (const e of layoutEvents) {
  const weekly = e.repeat === 'weekly';
  // A weekly series is counted far past every month the walk shows.
  const last = weekly ? dayNumber(e.date) + 7 * 60 : dayNumber(e.endDate ?? e.date);
  for (let d = dayNumber(e.date); d <= last; d += weekly ? 7 : 1) {
    const key = new Date(d * dayMs).toISOString().slice(0, 10);
    eventCounts[key] = (eventCounts[key] ?? 0) + 1;
  }
}

export function layoutSettings(lang: string, theme: string, seed = '#6750a4') {
  return { lang, theme, seed, anim: false, weekNums: true, lunar: true, holidays: true, view: 'month' };
}

export const moreWord: Record<string, string> = { en: 'more', vi: 'nữa' };

export interface CheckOptions {
  context: string;
  lang: string;
  views?: readonly string[];
  contrast?: boolean;
  navigate?: boolean;
  dialogs?: boolean;
}

/** The options the page script takes. */
export function checkOptions(o: CheckOptions) {
  return {
    context: o.context,
    date: shownDate,
    views: o.views ?? views,
    counts: eventCounts,
    more: moreWord[o.lang],
    // 06:00 at the top: the morning's overlapping and short blocks are in view
    scrollTop: 6 * 52,
    contrast: o.contrast ?? true,
    navigate: o.navigate ?? true,
    dialogs: o.dialogs ?? false,
    panelMinWidth: 1000,
    series: seriesId,
  };
}
