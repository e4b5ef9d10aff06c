// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyLanguage, label, localeTag, resolveLanguage, stringTables } from '../../src/model/i18n';
import { escapeHtml } from '../../src/model/html';

afterEach(() => {
  vi.restoreAllMocks();
  applyLanguage('en');
});

describe('language', () => {
  it.each([
    ['vi-VN', 'vi'],
    ['VI', 'vi'],
    ['vi', 'vi'],
    ['en-GB', 'en'],
    ['fr-FR', 'en'],
    ['', 'en'],
  ])('auto with system language %j gives %s', (system, lang) => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue(system);
    expect(resolveLanguage('auto')).toBe(lang);
  });

  it('keeps an explicit choice whatever the system says', () => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('en-US');
    expect(resolveLanguage('vi')).toBe('vi');
  });

  it('sets the page language and the locale tag', () => {
    applyLanguage('vi');
    expect(document.documentElement.lang).toBe('vi');
    expect(localeTag()).toBe('vi-VN');
    applyLanguage('en');
    expect(localeTag()).toBe('en-US');
  });
});

describe('label', () => {
  it('looks up the language in force, then English, then the key', () => {
    applyLanguage('vi');
    expect(label('h.tet')).toBe('Tết Nguyên đán');
    expect(label('wk')).toBe('Tuần ');
    expect(label('no.such.key')).toBe('no.such.key');
    applyLanguage('en');
    expect(label('h.tet')).toBe('Lunar New Year (Tết)');
  });

  it('has every key in both languages', () => {
    expect(Object.keys(stringTables.vi).sort()).toEqual(Object.keys(stringTables.en).sort());
  });
});

describe('escapeHtml', () => {
  it.each([
    [`a<b & 'c'`, 'a&lt;b &amp; &#39;c&#39;'],
    ['&lt;', '&amp;lt;'],
    ['"x">', '&quot;x&quot;&gt;'],
    [undefined, ''],
    [42, '42'],
  ])('escapes %j', (input, out) => {
    expect(escapeHtml(input)).toBe(out);
  });

  it('gives the empty text with no argument', () => {
    expect(escapeHtml()).toBe('');
  });
});
