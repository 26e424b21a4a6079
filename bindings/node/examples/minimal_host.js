'use strict';
// Prints every card, saves each holder's photo, closes on Ctrl-C.
//   node minimal_host.js C:\app\reader_dravik.dll
const fs = require('fs');
const { Reader } = require('reader-dravik');

const reader = new Reader({ library: process.argv[2] });
reader.on('card', card => console.log(`${card.kind} card ${card.id}`));
reader.on('swipe', swipe => console.log(`swipe ${swipe.number}`));
reader.on('idcard', card => {
    console.log(`identity card ${card.name} ${card.idNumber}, born ${card.birthYear}-${card.birthMonth}-${card.birthDay}`);
    if (card.photo) {
        fs.writeFileSync(`${card.idNumber}.bmp`, card.photo.bmp);
        console.log(`photo ${card.photo.width}x${card.photo.height} saved as ${card.idNumber}.bmp`);
    }
});
reader.on('error', error => console.error('a listener failed:', error));

process.on('SIGINT', () => reader.close().then(() => console.log('closed')));
reader.open().then(() => console.log('reading cards; Ctrl-C ends'), error => {
    console.error(`cannot open the reader: ${error.message}`);
    process.exitCode = 1;
});
