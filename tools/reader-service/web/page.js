// The service's own page: the reader's state, the buttons, the identity
// card read last with its photo, and the card events, through the client.
import { ReaderClient } from './reader-client.js';

const $ = (id) => document.getElementById(id);
const url = `ws://${location.host}/`;
const reader = new ReaderClient({ url, want: ['cards', 'idcards'] });

function setState(element, on, text) {
  element.textContent = text;
  element.className = `state ${on ? 'on' : 'off'}`;
}

function say(text) { $('message').textContent = text || ''; }

function date(text) {
  return /^\d{8}$/.test(text || '') ? `${text.slice(0, 4)}-${text.slice(4, 6)}-${text.slice(6)}` : (text ?? '?');
}

function addEvent(text) {
  const item = document.createElement('li');
  item.textContent = `${new Date().toLocaleTimeString()}  ${text}`;
  $('events').prepend(item);
  while ($('events').children.length > 200) $('events').lastChild.remove();
}

async function showIdCard(card) {
  const f = card.fields;
  for (const key of ['name', 'sex', 'nation', 'address', 'idNumber', 'department']) $(`f-${key}`).textContent = f[key] ?? '–';
  $('f-birthday').textContent = date(f.birthday);
  $('f-valid').textContent = `${date(f.validFrom)} to ${date(f.validTo)}`;
  const canvas = $('photo');
  const context = canvas.getContext('2d', { willReadFrequently: true });
  if (card.photo) {
    const bitmap = await card.photo.bitmap();
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    canvas.style.width = `${bitmap.width * 2}px`;
    canvas.style.height = `${bitmap.height * 2}px`;
    context.drawImage(bitmap, 0, 0);
  } else {
    context.clearRect(0, 0, canvas.width, canvas.height);
  }
  addEvent(`IDCARD  ${f.name ?? '?'}`);
  document.body.dataset.idcards = String(Number(document.body.dataset.idcards || 0) + 1);
}

reader.addEventListener('connected', () => { setState($('connection'), true, 'connected'); say(''); });
reader.addEventListener('disconnected', () => setState($('connection'), false, 'disconnected: connecting again…'));
reader.addEventListener('error', (e) => {
  if (!reader.connected) setState($('connection'), false, 'not connected');
  say(e.detail.message);
});
reader.addEventListener('status', (e) => {
  const r = e.detail.reader;
  const parts = [r.open ? 'open' : 'closed', r.polling ? 'polling' : null, r.discern ? 'identity cards' : null];
  setState($('reader'), r.open && !r.problem, `reader: ${parts.filter(Boolean).join(', ')}${r.problem ? ` (${r.problem})` : ''}`);
});
reader.addEventListener('card', (e) => {
  const c = e.detail;
  const text = c.kind === 'mag' ? `number ${c.number ?? '?'}`
    : `id ${c.id ?? '?'}${c.kind === 'cpu' ? `; credit card number ${c.creditCardNumber ?? 'none'}` : ''}`;
  addEvent(`${c.kind.toUpperCase().padEnd(6)}  ${text}`);
});
reader.addEventListener('idcard', (e) => { showIdCard(e.detail).catch((error) => say(error.message)); });

const act = (promise) => promise.then(() => say('')).catch((error) => say(error.message));
$('cards-on').onclick = () => act(reader.start('cards'));
$('cards-off').onclick = () => act(reader.stop('cards'));
$('ids-on').onclick = () => act(reader.start('idcards'));
$('ids-off').onclick = () => act(reader.stop('idcards'));
$('read-once').onclick = () => act(reader.read().then(showIdCard));

reader.connect();
