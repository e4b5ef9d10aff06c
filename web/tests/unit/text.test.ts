import { describe, expect, it } from 'vitest';
import { cutText, escapeHtml, textOf, wellFormed } from '../../src/model/html';

describe('text from stored values', () => {
  it.each([
    ['a title', 'a title'],
    [42, '42'],
    [false, 'false'],
    [null, ''],
    [undefined, ''],
    [{ toString: 0 }, ''],
    [{ toString: 0, valueOf: 0 }, ''],
    [['a', 'b'], ''],
  ])('textOf(%j) is %j and escapes without throwing', (value, expected) => {
    expect(textOf(value)).toBe(expected);
    expect(escapeHtml(value)).toBe(expected);
  });

  it('cuts on code-point boundaries', () => {
    const party = '\u{1F389}'; // two UTF-16 units
    expect(cutText('x'.repeat(119) + party, 120)).toBe('x'.repeat(119));
    expect(cutText('x'.repeat(118) + party + 'y', 120)).toBe('x'.repeat(118) + party);
    expect(cutText('short', 120)).toBe('short');
  });

  it('repairs lone surrogates and keeps pairs', () => {
    expect(wellFormed('Tet \uD83C')).toBe('Tet \uFFFD');
    expect(wellFormed('\uDF89 x \uD83C\uDF89')).toBe('\uFFFD x \uD83C\uDF89');
  });
});
