// Reads a compiled Win32 resource file (.res from windres) and checks the icon group,
// the version block and the manifest against what the program file must carry.
//   node res_check.mjs veloria.res ICON_PNG_DIR
// Prints one line per check and exits non-zero when one fails.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

const [resPath, pngDir] = process.argv.slice(2);
const buf = readFileSync(resPath);

let passed = 0;
let failed = 0;
function check(name, ok, detail = '') {
  if (ok) {
    passed++;
    console.log(`ok   ${name}`);
  } else {
    failed++;
    console.log(`FAIL ${name}${detail ? `: ${detail}` : ''}`);
  }
}

// --- .res container: a run of entries, each a header (type and name as ordinal or
// UTF-16 string) followed by its data, both padded to four bytes.
const RT_ICON = 3;
const RT_GROUP_ICON = 14;
const RT_VERSION = 16;
const RT_MANIFEST = 24;

function readId(offset) {
  if (buf.readUInt16LE(offset) === 0xffff) return { id: buf.readUInt16LE(offset + 2), next: offset + 4 };
  let end = offset;
  while (buf.readUInt16LE(end) !== 0) end += 2;
  return { id: buf.toString('utf16le', offset, end), next: end + 2 };
}

const resources = [];
for (let offset = 0; offset + 8 <= buf.length; ) {
  const dataSize = buf.readUInt32LE(offset);
  const headerSize = buf.readUInt32LE(offset + 4);
  const type = readId(offset + 8);
  const name = readId(type.next);
  const language = buf.readUInt16LE(offset + headerSize - 10);
  const dataStart = offset + headerSize;
  // The leading empty entry marks the file as 32-bit.
  if (!(dataSize === 0 && type.id === 0)) {
    resources.push({ type: type.id, name: name.id, language, data: buf.subarray(dataStart, dataStart + dataSize) });
  }
  offset = (dataStart + dataSize + 3) & ~3;
}
const find = (type, name) => resources.filter((r) => r.type === type && (name === undefined || r.name === name));

// --- icon group 32512 ---------------------------------------------------------
const sizes = [16, 24, 32, 48, 64, 256];
const groups = find(RT_GROUP_ICON);
check('exactly one icon group, id 32512', groups.length === 1 && groups[0].name === 32512,
  JSON.stringify(groups.map((g) => g.name)));
if (groups.length === 1) {
  const g = groups[0].data;
  const count = g.readUInt16LE(4);
  check('icon group header: type icon, six images', g.readUInt16LE(0) === 0 && g.readUInt16LE(2) === 1 && count === 6,
    `reserved ${g.readUInt16LE(0)}, type ${g.readUInt16LE(2)}, count ${count}`);
  const entries = [];
  for (let i = 0; i < count; i++) {
    const e = 6 + 14 * i;
    entries.push({
      width: g[e] || 256,
      height: g[e + 1] || 256,
      planes: g.readUInt16LE(e + 4),
      bitCount: g.readUInt16LE(e + 6),
      bytes: g.readUInt32LE(e + 8),
      id: g.readUInt16LE(e + 12),
    });
  }
  check('icon group sizes 16, 24, 32, 48, 64, 256 (square)',
    JSON.stringify(entries.map((e) => [e.width, e.height])) === JSON.stringify(sizes.map((s) => [s, s])),
    JSON.stringify(entries.map((e) => [e.width, e.height])));
  for (const e of entries) {
    const image = find(RT_ICON, e.id)[0];
    const label = `${e.width} px image`;
    if (!image) {
      check(`${label} present`, false, `no icon resource ${e.id}`);
      continue;
    }
    const png = image.data;
    const isPng = png.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
    // IHDR: width, height, bit depth 8 and colour type 6 (RGBA) make 32 bits per pixel.
    const ok = isPng && e.bitCount === 32 && e.planes === 1 && e.bytes === png.length &&
      png.readUInt32BE(16) === e.width && png.readUInt32BE(20) === e.height && png[24] === 8 && png[25] === 6;
    check(`${label}: 32-bit RGBA PNG of that size`, ok,
      `png ${isPng}, bitCount ${e.bitCount}, planes ${e.planes}, ihdr ${isPng ? [png.readUInt32BE(16), png.readUInt32BE(20), png[24], png[25]] : '-'}`);
    check(`${label} is the artwork of icons/png`, png.equals(readFileSync(join(pngDir, `${e.width}.png`))));
  }
}

// --- version block ----------------------------------------------------------------
// VS_VERSIONINFO is a tree of nodes: length, value length, type (1 = text), UTF-16 key,
// padding, value, padding, children.
function parseNode(data, offset) {
  const length = data.readUInt16LE(offset);
  const valueLength = data.readUInt16LE(offset + 2);
  const type = data.readUInt16LE(offset + 4);
  let p = offset + 6;
  let end = p;
  while (data.readUInt16LE(end) !== 0) end += 2;
  const key = data.toString('utf16le', p, end);
  p = (end + 2 + 3) & ~3;
  const valueBytes = type === 1 ? valueLength * 2 : valueLength;
  const value = data.subarray(p, p + valueBytes);
  p = (p + valueBytes + 3) & ~3;
  const children = [];
  while (p < offset + length) {
    const child = parseNode(data, p);
    children.push(child);
    p = (p + child.length + 3) & ~3;
  }
  return { length, type, key, value, children };
}
const text = (node) => node.value.toString('utf16le').replace(/\0+$/, '');

const versions = find(RT_VERSION);
check('one version block, id 1', versions.length === 1 && versions[0].name === 1);
if (versions.length === 1) {
  const root = parseNode(versions[0].data, 0);
  const f = root.value;
  check('VS_VERSION_INFO with fixed file info', root.key === 'VS_VERSION_INFO' && f.length === 52 && f.readUInt32LE(0) === 0xfeef04bd);
  const version = (ms, ls) => [ms >>> 16, ms & 0xffff, ls >>> 16, ls & 0xffff].join('.');
  const fileVersion = version(f.readUInt32LE(8), f.readUInt32LE(12));
  const productVersion = version(f.readUInt32LE(16), f.readUInt32LE(20));
  check('file and product version 1.0.0.0', fileVersion === '1.0.0.0' && productVersion === '1.0.0.0',
    `${fileVersion} / ${productVersion}`);
  // VFT_APP; VOS_NT_WINDOWS32
  check('file type application, OS NT Windows32', f.readUInt32LE(36) === 1 && f.readUInt32LE(32) === 0x40004,
    `type ${f.readUInt32LE(36)}, os 0x${f.readUInt32LE(32).toString(16)}`);

  const sfi = root.children.filter((c) => c.key === 'StringFileInfo');
  const tables = sfi.flatMap((s) => s.children);
  check('one string table, language neutral Unicode "000004b0"', tables.length === 1 && tables[0].key === '000004b0',
    JSON.stringify(tables.map((t) => t.key)));
  const strings = Object.fromEntries((tables[0]?.children ?? []).map((s) => [s.key, text(s)]));
  const expected = {
    FileDescription: 'Veloria Calendar',
    ProductName: 'Veloria Calendar',
    FileVersion: '1.0.0',
    ProductVersion: '1.0.0',
  };
  for (const [key, want] of Object.entries(expected)) {
    check(`${key} "${want}"`, strings[key] === want, JSON.stringify(strings[key]));
  }
  const company = strings.CompanyName ?? '';
  check(`CompanyName names the author (${company})`, company.trim().length > 0 && !company.includes('\ufffd'), JSON.stringify(company));
  const copyright = strings.LegalCopyright ?? '';
  check('LegalCopyright names a year and the author',
    /\b(19|20)\d\d\b/.test(copyright) && company !== '' && copyright.includes(company), JSON.stringify(copyright));

  const vfi = root.children.filter((c) => c.key === 'VarFileInfo');
  const translation = vfi.flatMap((v) => v.children).find((c) => c.key === 'Translation');
  check('Translation 0x0000, 0x04b0',
    translation !== undefined && translation.value.length === 4 &&
      translation.value.readUInt16LE(0) === 0x0000 && translation.value.readUInt16LE(2) === 0x04b0,
    translation ? translation.value.toString('hex') : 'missing');
}

// --- manifest -----------------------------------------------------------------------
const manifests = find(RT_MANIFEST);
check('one manifest, id 1 (CREATEPROCESS_MANIFEST_RESOURCE_ID)', manifests.length === 1 && manifests[0].name === 1);
if (manifests.length === 1) {
  const xml = manifests[0].data.toString('utf8');
  const body = xml.replace(/<\?xml[^>]*\?>/, '').replace(/<!--[\s\S]*?-->/g, '');
  const elements = [...body.matchAll(/<([A-Za-z][\w:.-]*)/g)].map((m) => m[1]);
  check('manifest holds only one dependency',
    JSON.stringify(elements) === JSON.stringify(['assembly', 'dependency', 'dependentAssembly', 'assemblyIdentity']),
    JSON.stringify(elements));
  const identity = body.match(/<assemblyIdentity([^>]*)\/?>/)?.[1] ?? '';
  const attrs = Object.fromEntries([...identity.matchAll(/([\w]+)\s*=\s*"([^"]*)"/g)].map((m) => [m[1], m[2]]));
  const want = {
    type: 'win32',
    name: 'Microsoft.Windows.Common-Controls',
    version: '6.0.0.0',
    processorArchitecture: '*',
    publicKeyToken: '6595b64144ccf1df',
    language: '*',
  };
  check('dependency on Common Controls 6.0.0.0', JSON.stringify(attrs, Object.keys(want)) === JSON.stringify(want) &&
    Object.keys(attrs).length === Object.keys(want).length, JSON.stringify(attrs));
}

check('nothing else in the resource file',
  resources.every((r) => [RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST].includes(r.type)) &&
    find(RT_ICON).length === 6,
  JSON.stringify(resources.map((r) => [r.type, r.name])));

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
