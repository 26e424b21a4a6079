// The ES module entry point: the very objects of the CommonJS one, so that a
// Reader or a ReaderError is the same class whichever way it was loaded.
import binding from './index.js';

export const { Reader, ReaderError, Photo, IdCard, ID_FIELDS, LONG_TERM } = binding;
export default binding;
