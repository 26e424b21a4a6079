"""What the reader reports: the events, and the identity card with its dates."""

from __future__ import annotations

import datetime
import enum
from dataclasses import dataclass
from typing import Dict, Optional, Union

from ._photo import Photo

__all__ = ["CardEvent", "SwipeEvent", "IdCard", "Event", "LongTerm", "LONG_TERM", "EndDate", "ID_FIELDS"]

# The identity card's fields, in the order of GetIdCardData's selectors 1 to 15.
ID_FIELDS = ("name", "sex", "nation", "birth_year", "birth_month", "birth_day", "address",
             "id_number", "department", "start_year", "start_month", "start_day",
             "end_year", "end_month", "end_day")

# What a card that is valid for good carries as its end date.
_LONG_TERM_TEXT = "长期"


class LongTerm(enum.Enum):
    """The end date of a card that is valid for good."""
    LONG_TERM = "long-term"

    def __repr__(self) -> str:
        return "LONG_TERM"


LONG_TERM = LongTerm.LONG_TERM
EndDate = Union[datetime.date, LongTerm, None]


@dataclass(frozen=True)
class CardEvent:
    """A CPU, 4442 memory or M1 card, with what the reader told of it when it
    came: kind is "cpu", "memory" or "m1", id its identifier in hex bytes,
    credit_card_number a CPU card's (None for the others, or when it has none)."""
    kind: str
    id: Optional[str]
    credit_card_number: Optional[str] = None


@dataclass(frozen=True)
class SwipeEvent:
    """A magnetic stripe read: track 2's card number, or None when it held none."""
    number: Optional[str]


@dataclass(frozen=True)
class IdCard:
    """An identity card as read. Each field is the module's text, or None when
    the card did not give it; birth_month and birth_day come without a leading
    zero, the validity dates' parts as stored. The dates are
    datetime.date, or None when the parts make no date; a long-term card's
    end_date is LONG_TERM and its end_year, end_month and end_day are None.
    The photo's repr is its size only."""
    name: Optional[str]
    sex: Optional[str]
    nation: Optional[str]
    birth_year: Optional[str]
    birth_month: Optional[str]
    birth_day: Optional[str]
    address: Optional[str]
    id_number: Optional[str]
    department: Optional[str]
    start_year: Optional[str]
    start_month: Optional[str]
    start_day: Optional[str]
    end_year: Optional[str]
    end_month: Optional[str]
    end_day: Optional[str]
    birth_date: Optional[datetime.date]
    start_date: Optional[datetime.date]
    end_date: EndDate
    photo: Optional[Photo]


Event = Union[CardEvent, SwipeEvent, IdCard]


def _date(year: Optional[str], month: Optional[str], day: Optional[str]) -> Optional[datetime.date]:
    if not all(part and part.isascii() and part.isdigit() for part in (year, month, day)):
        return None
    try:
        return datetime.date(int(year or ""), int(month or ""), int(day or ""))
    except ValueError:
        return None


def make_id_card(fields: Dict[str, Optional[str]], photo: Optional[Photo]) -> IdCard:
    """An IdCard of the fields by name (every one of ID_FIELDS) and the photo."""
    long_term = fields["end_year"] == _LONG_TERM_TEXT
    if long_term:
        fields = dict(fields, end_year=None, end_month=None, end_day=None)
    end_date: EndDate = LONG_TERM if long_term else _date(fields["end_year"], fields["end_month"], fields["end_day"])
    return IdCard(
        name=fields["name"], sex=fields["sex"], nation=fields["nation"], birth_year=fields["birth_year"],
        birth_month=fields["birth_month"], birth_day=fields["birth_day"], address=fields["address"],
        id_number=fields["id_number"], department=fields["department"], start_year=fields["start_year"],
        start_month=fields["start_month"], start_day=fields["start_day"], end_year=fields["end_year"],
        end_month=fields["end_month"], end_day=fields["end_day"],
        birth_date=_date(fields["birth_year"], fields["birth_month"], fields["birth_day"]),
        start_date=_date(fields["start_year"], fields["start_month"], fields["start_day"]),
        end_date=end_date, photo=photo)
