import { chromium } from 'playwright-core';
import { chromiumFlags } from '/work/wt20/tests/chromium.mjs';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { join, extname } from 'node:path';
const dist = '/work/wt20/web/dist';
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };
const server = createServer(async (req, res) => {
  const p = new URL(req.url, 'http://x').pathname;
  try { const b = await readFile(join(dist, p === '/' ? 'index.html' : p)); res.writeHead(200, { 'content-type': types[extname(p)] ?? 'text/html' }).end(b); } catch { res.writeHead(404).end(); }
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const url = `http://127.0.0.1:${server.address().port}/index.html`;
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: chromiumFlags });
const [lang, theme, fmt] = process.argv.slice(2);
const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 }, colorScheme: theme });
await ctx.addInitScript(([lang, fmt]) => {
  localStorage.setItem('cal.settings', JSON.stringify({ lang, timeFmt: fmt, weekStart: 1, theme: 'system' }));
  localStorage.setItem('cal.events', JSON.stringify([{ id: 'a', title: 'Họp nhóm', loc: 'Phòng 4', desc: '', date: '2025-09-02', allDay: false, start: '09:00', end: '10:30', color: '#1a73e8', repeat: 'none', remind: -1 }]));
}, [lang, fmt]);
const page = await ctx.newPage();
await page.clock.install({ time: new Date(2025, 8, 1, 10) });
await page.goto(url);
await page.waitForSelector('#title:not(:empty)');
await page.keyboard.press('Tab'); await page.keyboard.press('Enter'); await page.keyboard.press('ArrowRight');
await page.waitForTimeout(400);
await page.screenshot({ path: `/tmp/shot-month-${lang}-${theme}.png` });
await page.keyboard.press('w'); await page.waitForTimeout(400);
await page.screenshot({ path: `/tmp/shot-week-${lang}-${theme}.png` });
await page.keyboard.press('Enter');
await page.waitForTimeout(300);
await page.click('.df-btn');
await page.waitForTimeout(300);
await page.screenshot({ path: `/tmp/shot-date-${lang}-${theme}.png` });
await browser.close(); server.close();
