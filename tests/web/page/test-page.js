// A page of another origin than the service's, as a counter application
// would use the client: everything it is told is kept for the test to read.
import { ReaderClient } from './reader-client.js';

const params = new URLSearchParams(location.search);
const service = params.get('service');
// What to start on connecting (want=: nothing, the test starts it later).
const want = params.has('want') ? params.get('want').split(',').filter(Boolean) : ['cards', 'idcards'];
const got = { connected: 0, disconnected: 0, cards: [], idcards: [], errors: [], drawn: 0 };
window.got = got;
const reader = new ReaderClient({ url: `ws://127.0.0.1:${service}/`, want,
  reconnect: { firstDelayMs: 300, maxDelayMs: 2000 } });
window.reader = reader;

reader.addEventListener('connected', () => { got.connected++; document.getElementById('state').textContent = 'connected'; });
reader.addEventListener('disconnected', () => { got.disconnected++; });
reader.addEventListener('error', (e) => { got.errors.push({ code: e.detail.code, message: e.detail.message }); });
reader.addEventListener('card', (e) => { got.cards.push(e.detail); });
reader.addEventListener('idcard', async (e) => {
  const card = e.detail;
  got.idcards.push({ seq: card.seq, fields: card.fields, hasPhoto: !!card.photo });
  document.getElementById('name').textContent = card.fields.name;
  if (!card.photo) return;
  const bitmap = await card.photo.bitmap();
  const canvas = document.getElementById('photo');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  canvas.getContext('2d', { willReadFrequently: true }).drawImage(bitmap, 0, 0);
  got.drawn++;
});

// The canvas as RGB bytes, for the comparison with the source photo.
window.canvasRgb = () => {
  const canvas = document.getElementById('photo');
  const rgba = canvas.getContext('2d', { willReadFrequently: true }).getImageData(0, 0, canvas.width, canvas.height).data;
  const rgb = [];
  for (let i = 0; i < rgba.length; i += 4) rgb.push(rgba[i], rgba[i + 1], rgba[i + 2]);
  return { width: canvas.width, height: canvas.height, rgb };
};
reader.connect();
