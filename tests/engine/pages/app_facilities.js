// Calls every granted command of the app, resources, image and menu facilities, reports what
// it saw, then waits for the test to choose menu items with the keyboard.
'use strict';

const core = window.__PANE__.core;
const params = new URLSearchParams(location.search);
const calls = {};

// One call, recorded under `name` as {ok, value}; byte answers become plain arrays.
async function call(name, key, args) {
  const got = await settle(invoke('plugin:' + key, args));
  if (got.ok && got.value instanceof ArrayBuffer) got.value = Array.from(new Uint8Array(got.value));
  calls[name] = got;
  return got;
}

// The answer of an earlier call that later calls build on.
function value(name) {
  if (!calls[name].ok) throw new Error(name + ' failed: ' + calls[name].value);
  return calls[name].value;
}

// Callbacks wake whoever waits for them.
let wake = () => {};
function until(condition) {
  return new Promise((resolve) => {
    const check = () => (condition() ? resolve() : (wake = check));
    check();
  });
}
function callback(list, tag) {
  return core.transformCallback((payload) => {
    list.push(tag ? [tag, payload] : payload);
    wake();
  });
}

const OPAQUE = [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255];

function canvasBytes(type) {
  const canvas = document.createElement('canvas');
  canvas.width = 2;
  canvas.height = 2;
  const context = canvas.getContext('2d');
  const image = context.createImageData(2, 2);
  image.data.set(OPAQUE);
  context.putImageData(image, 0, 0);
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => {
      if (!blob) return reject(new Error('no ' + type + ' from the canvas'));
      blob.arrayBuffer().then((b) => resolve(Array.from(new Uint8Array(b))), reject);
    }, type));
}

// A one-image icon file: a 32-bit bitmap, rows bottom-up in BGRA, and an empty mask.
function icoBytes(width, height, rgba) {
  const pixels = width * height * 4;
  const mask = Math.ceil(width / 32) * 4 * height;
  const bitmap = 40 + pixels + mask;
  const view = new DataView(new ArrayBuffer(6 + 16 + bitmap));
  view.setUint16(2, 1, true);
  view.setUint16(4, 1, true);
  view.setUint8(6, width);
  view.setUint8(7, height);
  view.setUint16(10, 1, true);
  view.setUint16(12, 32, true);
  view.setUint32(14, bitmap, true);
  view.setUint32(18, 22, true);
  let at = 22;
  view.setUint32(at, 40, true);
  view.setInt32(at + 4, width, true);
  view.setInt32(at + 8, height * 2, true);
  view.setUint16(at + 12, 1, true);
  view.setUint16(at + 14, 32, true);
  view.setUint32(at + 20, pixels + mask, true);
  at += 40;
  for (let y = height - 1; y >= 0; y--) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      for (const c of [rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]]) view.setUint8(at++, c);
    }
  }
  return Array.from(new Uint8Array(view.buffer));
}

const activations = [];
const chosen = [];

async function appCommands() {
  for (const command of ['name', 'version', 'identifier', 'framework_version',
    'supports_multiple_windows', 'bundle_type', 'default_window_icon']) {
    await call(command, 'app|' + command, {});
  }
  await call('register_listener', 'app|register_listener',
    { event: 'menu', handler: callback(activations, 'listener') });
  await call('register_spare', 'app|register_listener', { event: 'menu', handler: 0 });
  const spare = { event: 'menu', id: value('register_spare') };
  await call('remove_listener', 'app|remove_listener', spare);
  await call('remove_listener_again', 'app|remove_listener', spare);
  await call('register_bad_name', 'app|register_listener', { event: 'no spaces', handler: 1 });
  await call('register_no_handler', 'app|register_listener', { event: 'menu' });
}

async function imageCommands() {
  const rgba = [255, 0, 0, 255, 0, 0, 255, 128];
  await call('new', 'image|new', { rgba, width: 2, height: 1 });
  await call('new_size', 'image|size', { rid: value('new') });
  await call('new_rgba', 'image|rgba', { rid: value('new') });
  await call('new_short', 'image|new', { rgba: [1, 2, 3], width: 1, height: 1 });

  const sources = {
    png: await canvasBytes('image/png'),
    jpeg: await canvasBytes('image/jpeg'),
    ico: icoBytes(2, 2, OPAQUE),
  };
  for (const [format, bytes] of Object.entries(sources)) {
    await call(format, 'image|from_bytes', { bytes });
    await call(format + '_size', 'image|size', { rid: value(format) });
    await call(format + '_rgba', 'image|rgba', { rid: value(format) });
  }
  // The data may also be the whole payload.
  await call('raw', 'image|from_bytes', new Uint8Array(sources.png));
  await call('raw_size', 'image|size', { rid: value('raw') });
  await call('garbage', 'image|from_bytes', { bytes: [1, 2, 3, 4, 5, 6, 7, 8] });
  await call('no_bytes', 'image|from_bytes', {});

  await call('path', 'image|from_path', { path: params.get('png') });
  await call('path_rgba', 'image|rgba', { rid: value('path') });
  await call('missing_path', 'image|from_path', { path: params.get('missing') });
  await call('unknown_rid', 'image|size', { rid: 999999 });
}

async function resourceCommands() {
  const rid = value('new');
  await call('close', 'resources|close', { rid });
  await call('size_after_close', 'image|size', { rid });
  await call('close_again', 'resources|close', { rid });
  await call('close_no_rid', 'resources|close', {});
}

async function menuCommands() {
  const handler = callback(activations, 'handler');
  await call('m_new_item', 'menu|new', {
    kind: 'MenuItem',
    options: { id: 'ping', text: '&Ping', accelerator: 'Ctrl+Shift+J' },
    handler,
  });
  await call('m_new_check', 'menu|new',
    { kind: 'Check', options: { id: 'wrap', text: 'Wrap', checked: true } });
  await call('m_new_icon', 'menu|new',
    { kind: 'Icon', options: { id: 'pic', text: 'Picture', icon: value('png') } });
  await call('m_new_predefined', 'menu|new', { kind: 'Predefined', options: { item: 'Separator' } });
  await call('m_new_submenu', 'menu|new', {
    kind: 'Submenu',
    options: { id: 'tools', text: '&Tools', items: [{ id: 'inline', text: 'Inline' }] },
  });
  await call('m_new_menu', 'menu|new', { kind: 'Menu', options: { id: 'bar' } });
  const [ping] = value('m_new_item');
  const [wrap] = value('m_new_check');
  const [pic] = value('m_new_icon');
  const [separator] = value('m_new_predefined');
  const [tools] = value('m_new_submenu');
  const [bar] = value('m_new_menu');

  // The menus are shown first, so every change below reaches live menu widgets.
  await call('m_create_default', 'menu|create_default', {});
  const [standard] = value('m_create_default');
  await call('m_set_as_app_menu', 'menu|set_as_app_menu', { rid: standard });
  await call('m_append_bar', 'menu|append', { rid: bar, items: [tools, 'Submenu'] });
  await call('m_set_as_window_menu', 'menu|set_as_window_menu', { rid: bar });
  await call('m_set_as_window_menu_again', 'menu|set_as_window_menu', { rid: bar, window: 'main' });

  await call('m_append', 'menu|append',
    { rid: tools, kind: 'Submenu', items: [[ping, 'MenuItem'], [wrap, 'Check']] });
  await call('m_prepend', 'menu|prepend', { rid: tools, items: [pic, 'Icon'] });
  await call('m_insert', 'menu|insert', { rid: tools, position: 1, items: [separator, 'Predefined'] });
  await call('m_items', 'menu|items', { rid: tools });
  await call('m_get', 'menu|get', { rid: bar, id: 'wrap' });
  await call('m_get_missing', 'menu|get', { rid: bar, id: 'nowhere' });
  await call('m_remove_at', 'menu|remove_at', { rid: tools, position: 2 });
  await call('m_remove', 'menu|remove', { rid: tools, item: [separator, 'Predefined'] });
  await call('m_remove_missing', 'menu|remove', { rid: tools, item: [separator, 'Predefined'] });
  await call('m_items_after', 'menu|items', { rid: tools });

  await call('m_text', 'menu|text', { rid: ping });
  await call('m_set_text', 'menu|set_text', { rid: ping, text: 'P&ing' });
  await call('m_text_after', 'menu|text', { rid: ping, kind: 'MenuItem' });
  await call('m_is_enabled', 'menu|is_enabled', { rid: wrap });
  await call('m_set_enabled', 'menu|set_enabled', { rid: wrap, enabled: false });
  await call('m_is_enabled_after', 'menu|is_enabled', { rid: wrap });
  await call('m_is_checked', 'menu|is_checked', { rid: wrap });
  await call('m_set_checked', 'menu|set_checked', { rid: wrap, checked: false });
  await call('m_is_checked_after', 'menu|is_checked', { rid: wrap });
  // The shortcut the test presses is the one set now, not the one the item was made with.
  await call('m_set_accelerator', 'menu|set_accelerator', { rid: ping, accelerator: 'Ctrl+Shift+K' });
  await call('m_set_icon', 'menu|set_icon', { rid: pic, icon: value('ico') });
  await call('m_clear_icon', 'menu|set_icon', { rid: pic, icon: null });
  await call('m_help_menu', 'menu|set_as_help_menu_for_nsapp', { rid: tools });
  await call('m_windows_menu', 'menu|set_as_windows_menu_for_nsapp', { rid: tools });

  await call('m_bad_kind', 'menu|new', { kind: 'Button' });
  await call('m_no_text', 'menu|new', { kind: 'MenuItem', options: {} });
  await call('m_popup_item', 'menu|popup', { rid: ping });
  await call('m_popup_bad_at', 'menu|popup', { rid: bar, at: 5 });
  await call('m_popup_no_window', 'menu|popup', { rid: bar, window: 'nope' });
  await call('m_window_missing', 'menu|set_as_window_menu', { rid: bar, window: 'nope' });
  await call('m_checked_on_item', 'menu|is_checked', { rid: ping });
  await call('m_bad_accelerator', 'menu|set_accelerator', { rid: ping, accelerator: 'Ctrl+Nope' });
  await call('m_cycle', 'menu|append', { rid: tools, items: [tools, 'Submenu'] });
  await call('m_wrong_kind', 'menu|text', { rid: ping, kind: 'Check' });
}

async function main() {
  await appCommands();
  await imageCommands();
  await resourceCommands();
  await menuCommands();
  // The menu bar takes its height from the web view.
  while (window.innerHeight >= 820) {
    await new Promise((resolve) => window.addEventListener('resize', resolve, { once: true }));
  }
  await report({ phase: 'calls', calls, innerWidth: window.innerWidth, innerHeight: window.innerHeight });

  // The test presses the shortcut of "Ping": its handler and the app's listener hear it.
  await until(() => activations.length >= 2);
  await report({ phase: 'shortcut', activations: activations.splice(0) });

  // A pop-up menu with one check item; the test chooses it with the keyboard.
  await call('p_menu', 'menu|new', {
    kind: 'Menu',
    options: { items: [{ id: 'toggle', text: 'Toggle', checked: false }] },
    handler: callback(chosen),
  });
  const [context] = value('p_menu');
  await call('p_items', 'menu|items', { rid: context });
  await call('p_popup', 'menu|popup', { rid: context, at: { x: 30, y: 30 } });
  await report({ phase: 'popup', popup: calls.p_popup });

  await until(() => chosen.length >= 1 && activations.length >= 1);
  await call('p_checked', 'menu|is_checked', { rid: value('p_items')[0][0] });
  await report({ phase: 'chosen', chosen, activations, checked: calls.p_checked });
}

window.addEventListener('load', () => {
  main().catch((e) => report({ phase: 'error', error: String(e && e.stack || e), calls }));
});
