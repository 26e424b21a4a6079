// The minimal host in TypeScript, as an ES module: `tsc --strict` checks it
// against the package's declarations, then it runs as the JavaScript host
// does and prints the same lines.
//   node typed_host.mjs /opt/app/libreader_dravik.so
import { writeFileSync } from 'fs';
import { LONG_TERM, Reader, ReaderError, type CardEvent, type IdCard } from 'reader-dravik';

const reader = new Reader({ library: process.argv[2] });
reader.on('card', (card: CardEvent) => console.log(`${card.kind} card ${card.id}`));
reader.on('swipe', swipe => console.log(`swipe ${swipe.number}`));
reader.on('idcard', (card: IdCard) => {
    const born = card.birthDate ? `${card.birthDate.getFullYear()}-${card.birthDate.getMonth() + 1}-${card.birthDate.getDate()}` : '?';
    const until: string = card.endDate === LONG_TERM ? 'for good' : card.endDate ? card.endDate.toDateString() : '?';
    console.log(`identity card ${card.name} ${card.idNumber}, born ${born}`);
    if (card.photo && until) {
        writeFileSync(`${card.idNumber}.bmp`, card.photo.bmp);
        console.log(`photo ${card.photo.width}x${card.photo.height} saved as ${card.idNumber}.bmp`);
    }
});
reader.on('error', (error: unknown) => console.error('a listener failed:', error));

process.on('SIGINT', () => {
    reader.close().then(() => console.log('closed'), (error: ReaderError) => console.error(error.code));
});
try {
    await reader.open();
    console.log('reading cards; Ctrl-C ends');
} catch (error) {
    const why = error instanceof ReaderError ? `${error.code}: ${error.message}` : String(error);
    console.error(`cannot open the reader: ${why}`);
    process.exitCode = 1;
}
