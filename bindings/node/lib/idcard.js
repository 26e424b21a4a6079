'use strict';
// The identity card as the binding hands it out: the fields as the module
// gives them, the three dates as Dates, and the photo.

const util = require('util');

// The identity card's fields by GetIdCardData selector (1 to 15).
const ID_FIELDS = Object.freeze(['name', 'sex', 'nation', 'birthYear', 'birthMonth', 'birthDay', 'address',
                                 'idNumber', 'department', 'startYear', 'startMonth', 'startDay',
                                 'endYear', 'endMonth', 'endDay']);

// The end date of a card that is valid for good.
const LONG_TERM = 'long-term';
// What such a card carries in its end date field.
const LONG_TERM_TEXT = '长期';

// A calendar date at local midnight, or null unless the parts make one.
function dateOf(year, month, day) {
    if (![year, month, day].every(part => typeof part === 'string' && /^\d{1,4}$/.test(part)))
        return null;
    const [y, m, d] = [Number(year), Number(month), Number(day)];
    const date = new Date(y, m - 1, d);
    date.setFullYear(y);  // years below 100 stay as given
    return date.getFullYear() === y && date.getMonth() === m - 1 && date.getDate() === d ? date : null;
}

// YYYY-MM-DD of a local date.
function isoDate(date) {
    const pad = (n, width) => String(n).padStart(width, '0');
    return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1, 2)}-${pad(date.getDate(), 2)}`;
}

class IdCard {
    // fields: every name of ID_FIELDS to a string or null; photo: a Photo or null.
    constructor(fields, photo) {
        for (const field of ID_FIELDS)
            this[field] = fields[field] === undefined ? null : fields[field];
        const longTerm = this.endYear === LONG_TERM_TEXT;
        if (longTerm)
            this.endYear = this.endMonth = this.endDay = null;
        this.birthDate = dateOf(this.birthYear, this.birthMonth, this.birthDay);
        this.startDate = dateOf(this.startYear, this.startMonth, this.startDay);
        this.endDate = longTerm ? LONG_TERM : dateOf(this.endYear, this.endMonth, this.endDay);
        this.photo = photo;
    }

    // For logs: the dates as YYYY-MM-DD, the photo as its size only.
    toJSON() {
        const out = {};
        for (const [key, value] of Object.entries(this))
            out[key] = value instanceof Date ? isoDate(value) : value;
        return out;
    }

    [util.inspect.custom](depth, options, inspect) {
        return `IdCard ${inspect(this.toJSON(), options)}`;
    }
}

module.exports = { IdCard, ID_FIELDS, LONG_TERM };
