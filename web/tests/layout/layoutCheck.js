// The layout checker: one page script, run as is in Chromium (page tests) and in the real
// WebKitGTK window (app tests). It drives the page only through its own controls and returns
// the broken invariants as messages that name the element, the view and the context (size,
// language, theme) given by the caller. Plain JavaScript without imports: the tests read this
// file as text and run `(<source>)(options)` in the page.
//
// options: {
//   context: text put in front of every message, e.g. "860x580 vi dark";
//   date: the DateKey to show; views: the views to walk;
//   counts: { DateKey: number of events on that day } for the month view's "+N more";
//   more: the word after "+N" ("more", "nữa"); scrollTop: time-grid scroll offset in px;
//   contrast: whether to check the contrast of every visible text; navigate: whether to step
//   with Next, Previous and Today in every view (default true); dialogs: also open the event
//   editor with its date picker, an event's details, the scope dialog of the series `series` (an
//   event id shown on `date`) and the settings dialog section by section; panelMinWidth: below it
//   the side panel is closed.
// }
async function layoutCheck(options) {
  const o = options;
  const failures = [];
  let where = '';
  const fail = (el, what) => failures.push(`${o.context} ${where}: ${describe(el)} ${what}`);

  function describe(el) {
    if (!el || !el.tagName) return 'page';
    let s = el.tagName.toLowerCase();
    if (el.id) s += '#' + el.id;
    for (const c of el.classList) s += '.' + c;
    for (const k of ['action', 'v', 'date']) if (el.dataset && el.dataset[k]) s += `[${k}=${el.dataset[k]}]`;
    const text = (el.textContent || '').trim().replace(/\s+/g, ' ');
    if (text) s += ` "${text.length > 40 ? text.slice(0, 40) + '…' : text}"`;
    return s;
  }

  const settle = async () => {
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    // A view drawn before the app had read every event is drawn again once it has.
    for (let i = 0; i < 250 && document.querySelector('#view[aria-busy="true"]'); i++) await new Promise((r) => setTimeout(r, 20));
    // Entry animations (and their staggered delays) jump to their end: geometry is read at rest.
    for (const a of document.getAnimations ? document.getAnimations() : []) {
      try {
        a.finish();
      } catch {
        /* an endless animation keeps running */
      }
    }
  };
  const $ = (sel, root = document) => root.querySelector(sel);
  const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
  const press = async (el) => {
    el.click();
    await settle();
  };
  /** Shows the day `key` through the page's own action (the mini month's day buttons). */
  const showDate = async (key) => {
    const b = document.createElement('button');
    b.dataset.action = 'mday';
    b.dataset.date = key;
    b.hidden = true;
    document.body.append(b);
    await press(b);
    b.remove();
  };
  const box = (el) => {
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.left * 10) / 10, y: Math.round(r.top * 10) / 10, w: Math.round(r.width * 10) / 10, h: Math.round(r.height * 10) / 10 };
  };
  const same = (a, b) => Math.abs(a.x - b.x) < 0.6 && Math.abs(a.y - b.y) < 0.6 && Math.abs(a.w - b.w) < 0.6 && Math.abs(a.h - b.h) < 0.6;
  const shown = (el) => {
    if (!el.isConnected || el.closest('[hidden]')) return false;
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return false;
    for (let e = el; e; e = e.parentElement) {
      const cs = getComputedStyle(e);
      if (cs.display === 'none' || cs.visibility === 'hidden' || Number(cs.opacity) === 0) return false;
    }
    return true;
  };

  // ------------------------------------------------------------------ header
  const fixedControls = () => [
    ['Today', $('[data-action=today]')],
    ['Previous', $('[data-action=prev]')],
    ['Next', $('[data-action=next]')],
    ...$$('#views button').map((b) => [`view switch ${b.dataset.v}`, b]),
    ['Settings', $('.appbar [data-action=settings]')],
    ['Menu', $('.appbar [data-action=menu]')],
    ['search box', $('.search')],
  ];
  const headerBoxes = () => Object.fromEntries(fixedControls().map(([name, el]) => [name, el ? box(el) : null]));
  let reference = null;

  function checkHeader(step) {
    const controls = [...fixedControls(), ['brand', $('.brand')], ['title', $('#title')]];
    for (const [name, el] of controls) {
      if (!el) {
        fail(null, `${name} is missing`);
        continue;
      }
      const r = el.getBoundingClientRect();
      if (r.width < 1 || r.left < -0.5 || r.top < -0.5 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) {
        fail(el, `(${name}) is not fully inside the ${innerWidth}x${innerHeight} window: ${JSON.stringify(box(el))}`);
      }
    }
    const solid = controls.filter(([, el]) => el).map(([name, el]) => [name, el.getBoundingClientRect(), el]);
    for (let i = 0; i < solid.length; i++) {
      for (let j = i + 1; j < solid.length; j++) {
        const [n1, a, e1] = solid[i];
        const [n2, b] = solid[j];
        if (e1.contains(solid[j][2]) || solid[j][2].contains(e1)) continue;
        const overlap = Math.min(a.right, b.right) - Math.max(a.left, b.left);
        const overlapY = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
        if (overlap > 0.5 && overlapY > 0.5) fail(e1, `(${n1}) overlaps ${n2} by ${overlap.toFixed(1)} px`);
      }
    }
    const now = headerBoxes();
    if (!reference) reference = now;
    else {
      for (const name of Object.keys(reference)) {
        if (reference[name] && now[name] && !same(reference[name], now[name])) {
          fail(fixedControls().find(([n]) => n === name)[1], `(${name}) moved ${step}: ${JSON.stringify(reference[name])} -> ${JSON.stringify(now[name])}`);
        }
      }
    }
  }

  function checkTitle() {
    const title = $('#title');
    const full = title.title;
    const lines = [title, ...title.children];
    for (const line of lines) {
      if (line.scrollWidth > line.clientWidth) fail(line, `is cut: text ${line.scrollWidth} px in a ${line.clientWidth} px box (full title "${full}")`);
    }
    const text = title.textContent.replace(/\s+/g, ' ');
    const year = o.date.slice(0, 4);
    if (!text.includes(year) && !full.includes(String(Number(year) + 1)) && !full.includes(String(Number(year) - 1))) {
      fail(title, `shows no year (full title "${full}")`);
    }
    // The day view's lunar part (after the middle dot) stays visible word for word.
    const dot = full.indexOf(' · ');
    if (dot > 0 && !text.includes(full.slice(dot + 3))) fail(title, `hides the lunar date "${full.slice(dot + 3)}"`);
  }

  // ------------------------------------------------------------------ controls of dialogs and popovers
  /**
   * Every control shown in `root` lies across the width of `root` and of the window, and none
   * covers another. Height is left to the box's scrolling.
   */
  function checkControls(root, what) {
    const outer = root.getBoundingClientRect();
    const left = Math.max(0, outer.left);
    const right = Math.min(innerWidth, outer.right);
    /** The part of `el` its scrolling boxes show (a body scrolled under a dialog's footer is cut by it). */
    const seen = (el) => {
      const r = el.getBoundingClientRect();
      let v = { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      for (let e = el.parentElement; e && e !== root.parentElement; e = e.parentElement) {
        const cs = getComputedStyle(e);
        if (cs.overflowY === 'visible' && cs.overflowX === 'visible') continue;
        const c = e.getBoundingClientRect();
        v = { left: Math.max(v.left, c.left), right: Math.min(v.right, c.right), top: Math.max(v.top, c.top), bottom: Math.min(v.bottom, c.bottom) };
      }
      return v.right - v.left > 0.5 && v.bottom - v.top > 0.5 ? v : null;
    };
    const controls = $$('button, input, select, textarea, [role=button], [tabindex="0"]', root).filter((el) => shown(el) && seen(el));
    for (const el of controls) {
      const r = el.getBoundingClientRect();
      if (r.left < left - 0.5 || r.right > right + 0.5) fail(el, `(${what}) sticks out of its box: ${JSON.stringify(box(el))} in ${left.toFixed(1)}..${right.toFixed(1)}`);
    }
    for (let i = 0; i < controls.length; i++) {
      for (let j = i + 1; j < controls.length; j++) {
        const [e1, e2] = [controls[i], controls[j]];
        // A field and its own button (the date picker's, inside the field's padding) share a label.
        if (e1.contains(e2) || e2.contains(e1) || (e1.closest('label') && e1.closest('label') === e2.closest('label'))) continue;
        const [a, b] = [seen(e1), seen(e2)];
        const x = Math.min(a.right, b.right) - Math.max(a.left, b.left);
        const y = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
        if (x > 0.5 && y > 0.5) fail(e1, `(${what}) overlaps ${describe(e2)} by ${x.toFixed(1)}x${y.toFixed(1)} px`);
      }
    }
  }

  // ------------------------------------------------------------------ month cells
  function checkMonth() {
    for (const cell of $$('.month .cell')) {
      const key = cell.dataset.date;
      const total = (o.counts && o.counts[key]) || 0;
      const chips = $$(':scope > .chip', cell).filter(shown);
      const more = $$(':scope > .more', cell).filter(shown)[0];
      const c = cell.getBoundingClientRect();
      const inner = c.bottom - parseFloat(getComputedStyle(cell).paddingBottom) - parseFloat(getComputedStyle(cell).borderBottomWidth);
      for (const chip of chips) {
        const r = chip.getBoundingClientRect();
        if (r.bottom > inner + 0.5) fail(chip, `is cut by its cell (bottom ${r.bottom.toFixed(1)} > ${inner.toFixed(1)})`);
      }
      const hidden = total - chips.length;
      if (hidden > 0) {
        const want = `+${hidden} ${o.more}`;
        if (!more) fail(cell, `hides ${hidden} of ${total} events without "${want}"`);
        else {
          if (more.textContent.trim() !== want) fail(more, `should read "${want}"`);
          if (more.getBoundingClientRect().bottom > inner + 0.5) fail(more, 'is cut by its cell');
        }
      } else if (more) fail(more, `is shown although all ${total} events are`);
      const num = $('.num', cell).getBoundingClientRect();
      for (const label of $$('.wk, .lunar', cell)) {
        const r = label.getBoundingClientRect();
        if (Math.min(r.right, num.right) - Math.max(r.left, num.left) > 0.5 && Math.min(r.bottom, num.bottom) - Math.max(r.top, num.top) > 0.5) {
          fail(label, 'overlaps the day number');
        }
        const first = chips[0] && chips[0].getBoundingClientRect();
        if (first && r.bottom > first.top + 0.5) fail(label, 'runs into the first chip');
      }
    }
  }

  // ------------------------------------------------------------------ text lines cut by their boxes
  /** Every line of text under `root` is either wholly visible or wholly hidden by its clipping boxes. */
  function checkLines(root, what) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      if (!t.textContent.trim() || !shown(t.parentElement)) continue;
      let clip = null;
      for (let e = t.parentElement; e; e = e.parentElement) {
        const cs = getComputedStyle(e);
        if (cs.overflowY !== 'visible' || cs.overflowX !== 'visible') {
          const r = e.getBoundingClientRect();
          clip = clip ? { top: Math.max(clip.top, r.top), bottom: Math.min(clip.bottom, r.bottom) } : { top: r.top, bottom: r.bottom };
        }
        if (e === root) break;
      }
      if (!clip) continue;
      const range = document.createRange();
      range.selectNodeContents(t);
      for (const line of range.getClientRects()) {
        if (line.height < 1) continue;
        const visible = Math.min(line.bottom, clip.bottom) - Math.max(line.top, clip.top);
        if (visible > 0.5 && visible < line.height - 1) {
          fail(t.parentElement, `${what}: a line is cut (${visible.toFixed(1)} of ${line.height.toFixed(1)} px shown)`);
          break;
        }
      }
    }
  }

  /** No word under `root` is split over two lines (a time range counts as one word). */
  function checkWords(root, what) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      if (!shown(t.parentElement)) continue;
      for (const m of t.textContent.matchAll(/\S+/g)) {
        const range = document.createRange();
        range.setStart(t, m.index);
        range.setEnd(t, m.index + m[0].length);
        const tops = [...range.getClientRects()].filter((r) => r.height >= 1).map((r) => r.top);
        if (tops.some((top) => Math.abs(top - tops[0]) > 1)) {
          fail(t.parentElement, `${what}: the word "${m[0]}" is split over two lines`);
          return;
        }
      }
    }
  }

  // ------------------------------------------------------------------ contrast
  function parseColour(text) {
    let m = /^rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)$/.exec(text);
    if (m) return [Number(m[1]) / 255, Number(m[2]) / 255, Number(m[3]) / 255, m[4] === undefined ? 1 : Number(m[4])];
    m = /^color\(srgb ([-\d.e]+) ([-\d.e]+) ([-\d.e]+)(?: \/ ([\d.e]+))?\)$/.exec(text);
    if (m) return [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])];
    return null;
  }
  const over = (top, below) => {
    const a = top[3];
    return [0, 1, 2].map((i) => top[i] * a + below[i] * (1 - a)).concat(1);
  };
  const luminance = (c) => {
    const [r, g, b] = c.slice(0, 3).map((v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => {
    const [x, y] = [luminance(a), luminance(b)];
    return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
  };
  /** The possible backgrounds behind `el`: every stop of a gradient on the way counts. */
  function backgrounds(el) {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const cs = getComputedStyle(e);
      const image = cs.backgroundImage;
      if (image && image.includes('gradient')) {
        const stops = (image.match(/rgba?\([^)]*\)|color\([^)]*\)/g) || []).map(parseColour).filter(Boolean);
        if (stops.length) {
          layers.push({ stops });
          if (stops.every((s) => s[3] === 1)) break;
        }
      }
      const bg = parseColour(cs.backgroundColor);
      if (bg && bg[3] > 0) {
        layers.push({ stops: [bg] });
        if (bg[3] === 1) break;
      }
      if (e.tagName === 'DIALOG') break;
    }
    let results = [[1, 1, 1, 1]];
    for (let i = layers.length - 1; i >= 0; i--) results = results.flatMap((below) => layers[i].stops.map((s) => over(s, below)));
    return results;
  }
  function checkText(el, colourText, what) {
    const cs = getComputedStyle(el);
    const fg = parseColour(colourText || cs.color);
    if (!fg || fg[3] === 0) return;
    let opacity = 1;
    for (let e = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
    const size = parseFloat(cs.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(cs.fontWeight) >= 700);
    const need = large ? 3 : 4.5;
    for (const bg of backgrounds(el)) {
      const text = over([fg[0], fg[1], fg[2], fg[3] * opacity], bg);
      const r = ratio(text, bg);
      if (r < need - 0.005) {
        fail(el, `${what}has contrast ${r.toFixed(2)}:1 (needs ${need}:1): ${cs.color} on rgb(${bg.slice(0, 3).map((v) => Math.round(v * 255)).join(' ')})`);
        return;
      }
    }
  }
  function checkContrast(root) {
    const seen = new Set();
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      const el = t.parentElement;
      if (!t.textContent.trim() || seen.has(el) || !shown(el)) continue;
      const range = document.createRange();
      range.selectNodeContents(t);
      const r = range.getBoundingClientRect();
      if (r.bottom <= 0 || r.right <= 0 || r.top >= innerHeight || r.left >= innerWidth || r.width === 0) continue;
      seen.add(el);
      checkText(el, null, '');
    }
    for (const input of $$('input[placeholder], textarea[placeholder]', root)) {
      if (input.value || !input.placeholder.trim() || !shown(input) || input.clientWidth < 30) continue;
      let colour = null;
      try {
        colour = getComputedStyle(input, '::placeholder').color;
      } catch {
        colour = null;
      }
      checkText(input, colour, 'placeholder ');
    }
  }

  // ------------------------------------------------------------------ the walk
  if (o.panelMinWidth) {
    where = 'side panel';
    // The caller may have just resized the window: the width can be new a few frames before the
    // page's resize handlers have run, so the panel is given those frames to follow it.
    await settle();
    for (let i = 0; i < 60 && $('#body').classList.contains('collapsed') !== innerWidth < o.panelMinWidth; i++) await settle();
    const closed = $('#body').classList.contains('collapsed');
    if (closed !== innerWidth < o.panelMinWidth) fail($('#body'), `is ${closed ? 'closed' : 'open'} at ${innerWidth} px`);
  }

  for (const view of o.views) {
    where = view;
    await press($(`#views [data-v="${view}"]`));
    await showDate(o.date);
    checkHeader(`switching to ${view}`);
    checkTitle();
    if (view === 'month') checkMonth();
    const scroller = $('.tg-scroll');
    if (scroller) {
      scroller.scrollTop = o.scrollTop || 0;
      await settle();
      for (const ev of $$('.tg-body .ev')) {
        checkLines(ev, 'event block');
        checkWords(ev, 'event block');
      }
    }
    for (const chip of $$('#view .chip')) if (shown(chip)) checkLines(chip, 'chip');
    if (o.contrast) checkContrast(document.getElementById('app'));

    if (o.navigate !== false) {
      for (const [action, step] of [['next', 'after Next'], ['prev', 'after Previous'], ['today', 'after Today']]) {
        await press($(`[data-action=${action}]`));
        checkHeader(`${step} in ${view}`);
        if (action !== 'today') checkTitle();
      }
    }

    // Focusing the search box moves nothing else in the bar.
    const q = $('#q');
    const before = headerBoxes();
    q.focus();
    await new Promise((r) => setTimeout(r, 50));
    await settle();
    const after = headerBoxes();
    for (const name of Object.keys(before)) {
      if (name !== 'search box' && !same(before[name], after[name])) fail($('#q'), `moves ${name} when focused`);
    }
    q.blur();
    await settle();
  }
  await showDate(o.date);

  if (o.dialogs) {
    where = 'event editor';
    await press($('[data-action=new]'));
    const dlg = $('#evDlg');
    // Save and Cancel stay in view however low the window: the dialog's body scrolls instead.
    const d = dlg.getBoundingClientRect();
    for (const b of [$('#evForm [type=submit]'), $('#evForm [data-action=closeDlg]')]) {
      const r = b && b.getBoundingClientRect();
      if (!r || r.top < d.top || r.bottom > Math.min(d.bottom, innerHeight) + 0.5) fail(b, 'is not in view in the dialog');
    }
    if (o.contrast) checkContrast(dlg);
    checkControls(dlg, 'event editor');
    // The date picker opens beside its field, inside the dialog.
    const pick = $('#evForm .df-btn');
    if (!pick) fail(dlg, 'has no date picker button');
    else {
      where = 'date picker';
      await press(pick);
      const dp = $('#evDlg .dp');
      if (!dp || !shown(dp)) fail(pick, 'opens no picker');
      else {
        dp.scrollIntoView({ block: 'nearest' });
        await settle();
        checkControls(dlg, 'event editor with the date picker');
        if (o.contrast) checkContrast(dp);
      }
      await press(pick);
    }
    where = 'event editor';
    dlg.close();
    await settle();
    where = 'event details';
    const chip = $$('#view [data-action=edit]').find(shown);
    if (chip) {
      await press(chip);
      const pop = $('#evPop');
      const r = pop.getBoundingClientRect();
      if (!pop.matches(':popover-open')) fail(pop, 'did not open');
      else if (r.left < 0 || r.top < 0 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) fail(pop, 'is not inside the window');
      else {
        checkControls(pop, 'event details');
        if (o.contrast) checkContrast(pop);
      }
      pop.hidePopover();
      await settle();
    }
    // One occurrence of a series, deleted from its details, asks which ones.
    where = 'scope dialog';
    const series = $$('#view [data-action=edit]').find((el) => shown(el) && o.series && el.dataset.id === o.series);
    if (!series) fail(null, `shows no occurrence of the series "${o.series}"`);
    else {
      await press(series);
      await press($('#evPop [data-action=del]'));
      const scope = $('#scopeDlg');
      const r = scope.getBoundingClientRect();
      if (!scope.open) fail(scope, 'did not open');
      else {
        if (r.left < 0 || r.top < 0 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) fail(scope, 'is not inside the window');
        checkControls(scope, 'scope dialog');
        if (o.contrast) checkContrast(scope);
        scope.close();
        await settle();
      }
    }
    where = 'settings dialog';
    await press($('.appbar [data-action=settings]'));
    if (o.contrast) checkContrast($('#setDlg'));
    // Section by section (the accounts and data sections at the end too), as the user scrolls to them.
    for (const section of $$('#setDlg section')) {
      section.scrollIntoView({ block: 'nearest' });
      await settle();
      checkControls(section, `settings: ${($('h3', section) || section).textContent.trim()}`);
    }
    $('#setDlg').close();
    await settle();
  }
  return failures;
}
