// Files that once froze the app or failed a whole import, for the app tests and bench/store.mjs:
// each is { name, file, text, count } where `count` is how many events the import must add.
const pad = (v) => String(v).padStart(2, '0');
const keyOf = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

function record(id, date, fields) {
  return { id, title: id, loc: '', desc: '', date, allDay: false, start: '09:00', end: '10:00', color: '#1a73e8', repeat: 'none', remind: -1, ...fields };
}

const exportFile = (events) => JSON.stringify({ app: 'veloria-calendar', version: 1, events }, null, 2);

/** The files, with their events around `today` so every view shows them. */
export function hostileFiles(today = new Date()) {
  const day = keyOf(today);
  const marks = 'a' + '\u0301'.repeat(512_000);
  const long = 'x' + '😀'.repeat(500_000);
  const daily = Array.from({ length: 100_000 }, (_, i) =>
    record(`d${i}`, keyOf(new Date(today.getFullYear(), today.getMonth(), today.getDate() - (i % 30))), {
      title: `Daily ${i}`,
      start: `${pad(7 + (i % 12))}:${i % 2 ? '30' : '00'}`,
      repeat: 'daily',
    }),
  );
  const ics =
    'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//hostile//EN\r\nBEGIN:VEVENT\r\nUID:big-title@hostile\r\nDTSTAMP:20260101T000000Z\r\n' +
    `DTSTART;VALUE=DATE:${day.replaceAll('-', '')}\r\nSUMMARY:${'T'.repeat(1_000_000)}\r\nLOCATION:${'L'.repeat(900_000)}\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n`;
  return [
    {
      name: '512,000 combining marks, 1 MB title and place',
      file: 'combining.json',
      text: exportFile([
        record('marks', day, { title: 'Combining', desc: marks }),
        record('title', day, { title: long, loc: long, desc: long }),
        record('plain', day, { title: 'Plain' }),
      ]),
      count: 3,
    },
    { name: '100,000 daily series', file: 'daily.json', text: exportFile(daily), count: 100_000 },
    { name: '1 MB SUMMARY in an iCalendar file', file: 'title.ics', text: ics, count: 1 },
  ];
}
