import { buildFrame, credits, render } from '../frame/frame';
import { icons } from '../frame/icons';
import { saveSettings, settings } from '../frame/settings';
import { captureWindowSize, storeWindowSize } from '../frame/windowSize';
import { escapeHtml } from '../model/html';
import { applyLanguage, label } from '../model/i18n';
import { applyTheme, themeSeeds } from '../appearance/palette';
import { notifySystem } from '../reminders/reminders';
import { colorName } from '../views/names';
import { accountsSection } from '../sync/accountsView';
import { renderDataBlock } from './backups';
import { keepFocus } from './focus';

const VERSION = '1.0.0';

const dialog = () => document.getElementById('setDlg') as HTMLDialogElement;

export function segmentedControl(key: string, options: [value: string | number, text: string][]): string {
  const current = String(settings[key]);
  const buttons = options
    .map(
      ([value, text]) =>
        `<button class="rp${String(value) === current ? ' on' : ''}" data-action="set" data-k="${key}" data-v="${escapeHtml(value)}">${escapeHtml(text)}</button>`,
    )
    .join('');
  return `<div class="seg">${buttons}</div>`;
}

export function settingSwitch(key: string, text: string): string {
  return (
    `<label class="switch set-row"><b>${escapeHtml(text)}</b>` +
    `<input type="checkbox" data-set="${key}"${settings[key] === true ? ' checked' : ''}><i></i></label>`
  );
}

export function windowModeCard(value: string, title: string, description: string): string {
  return (
    `<button class="opt rp${settings.windowMode === value ? ' on' : ''}" data-action="set" data-k="windowMode" data-v="${value}">` +
    `<span class="dot"></span><span><b>${escapeHtml(title)}</b><small>${escapeHtml(description)}</small></span></button>`
  );
}

function swatches(): string {
  const seed = String(settings.seed).toLowerCase();
  const presets = themeSeeds
    .map(
      (s) =>
        `<button class="swb${s === seed ? ' on' : ''}" data-action="set" data-k="seed" data-v="${s}" style="--c:${s}" aria-label="${escapeHtml(colorName(s))}"></button>`,
    )
    .join('');
  return (
    `<div class="swatches">${presets}` +
    `<label class="swb custom" title="${label('s.custom')}"><input type="color" id="seedInput" value="${escapeHtml(settings.seed)}"></label></div>`
  );
}

export function renderSettings(): void {
  const dlg = dialog();
  const top = dlg.querySelector('.dlg-body')?.scrollTop ?? 0;
  const refocus = keepFocus();
  dlg.setAttribute('aria-labelledby', 'setHead');
  dlg.innerHTML =
    `<div class="dlg-head"><h2 id="setHead">${label('settings')}</h2>` +
    `<button class="icon-btn rp" data-action="closeDlg" title="${label('close')}">${icons.close}</button></div>` +
    `<div class="dlg-body">` +
    `<section><h3>${label('s.appearance')}</h3>` +
    `<div class="set-row"><span>${label('s.theme')}</span>${segmentedControl('theme', [
      ['system', label('t.system')],
      ['light', label('t.light')],
      ['dark', label('t.dark')],
    ])}</div>` +
    `<div class="set-col"><span>${label('s.color')}</span>${swatches()}</div>` +
    `<div class="set-row"><span>${label('s.language')}</span>${segmentedControl('lang', [
      ['auto', label('l.auto')],
      ['en', 'English'],
      ['vi', 'Tiếng Việt'],
    ])}</div></section>` +
    `<section><h3>${label('s.window')}</h3><div class="opts">` +
    windowModeCard('remember', label('w.remember'), label('w.rememberD')) +
    windowModeCard('maximized', label('w.max'), label('w.maxD')) +
    `</div></section>` +
    `<section><h3>${label('s.calendar')}</h3>` +
    `<div class="set-row"><span>${label('s.weekStart')}</span>${segmentedControl('weekStart', [
      [1, label('d.mon')],
      [0, label('d.sun')],
    ])}</div>` +
    `<div class="set-row"><span>${label('s.timeFmt')}</span>${segmentedControl('timeFmt', [
      ['24', '24h'],
      ['12', '12h AM/PM'],
    ])}</div>` +
    settingSwitch('lunar', label('s.lunar')) +
    settingSwitch('weekNums', label('s.weekNums')) +
    settingSwitch('holidays', label('s.holidays')) +
    settingSwitch('notify', label('s.notify')) +
    settingSwitch('anim', label('s.anim')) +
    `</section>` +
    accountsSection() +
    `<section><h3>${label('s.data')}</h3><div class="data-btns">` +
    `<button class="btn tonal rp" data-action="export">${label('export')}</button>` +
    `<button class="btn tonal rp" data-action="exportIcs">${label('exportIcs')}</button>` +
    `<button class="btn tonal rp" data-action="import">${label('import')}</button></div>` +
    `<div id="dataStore"></div></section>` +
    `<section><h3>${label('s.about')}</h3><div class="about"><div class="a-logo">${icons.logo}</div><div>` +
    `<b>${label('app.name')}</b> <small>${label('s.version')} ${VERSION}</small>` +
    `<p>${label('s.author')}: <span class="pill">${escapeHtml(credits.author)}</span></p>` +
    `<p>${label('s.assist')}: <span class="pill ai">${escapeHtml(credits.assistant)}</span></p>` +
    `</div></div><p class="muted">${label('shortcuts')}</p></section>` +
    `</div>`;
  const body = dlg.querySelector('.dlg-body');
  if (body) body.scrollTop = top;
  refocus();
  void renderDataBlock();
}

/** Runs after settings[key] has changed: side effect, store, redraw. */
export function applySetting(key: string, rerender = true): void {
  switch (key) {
    case 'theme':
    case 'seed':
      applyTheme(settings);
      break;
    case 'lang':
      applyLanguage(settings.lang);
      buildFrame();
      break;
    case 'notify':
      if (settings.notify) void notifySystem(label('app.name'), label('notifyOn'));
      break;
    case 'anim':
      document.documentElement.dataset.anim = settings.anim ? 'on' : 'off';
      break;
    case 'windowMode':
      if (settings.windowMode === 'remember') void captureWindowSize(storeWindowSize);
      break;
  }
  saveSettings();
  render();
  if (rerender && dialog().open) renderSettings();
}
