'use strict';
// A host that ends its process with the reader still open: in its first card
// listener, or right after open(). The process must end all the same.
//   node exits_open.js MODULE_FILE in-listener|after-open
const { Reader } = require('..');

const [library, when] = process.argv.slice(2);
const reader = new Reader({ library });
reader.on('card', card => {
    console.log(`${card.kind} card ${card.id}`);
    if (when === 'in-listener')
        process.exit(0);
});
reader.open().then(() => {
    if (when === 'after-open')
        process.exit(0);
}, error => {
    console.error(`cannot open the reader: ${error.message}`);
    process.exit(1);
});
