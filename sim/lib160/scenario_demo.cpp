// The built-in demo scenario: a few cards of each kind, then two identity
// cards with generated portraits. Names, numbers and addresses are made up.
#include "scenario.h"

namespace sim {
namespace scenario {

// Written in the syntax that Parse reads. The raw literal ends at the first closing parenthesis
// followed by a double quote, so no quoted value may end in a parenthesis. The identity fields
// must stay UTF-8, since the parser converts them to code page 936, and each must fit 79 bytes
// there. The waits add up to the 11.4 s its first line states (4.9 s up to the unreadable swipe,
// 2.7 s for the next three cards, 3.8 s for the identity cards), so changing one means changing
// that line.
const char kDemoScenario[] = R"(# reader-console's built-in demo: 11.4 s of cards.
# A bank card with a chip in slot 0, with its credit card number.
present cpu slot=0 id="3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A" credit=6222021001122334455
wait 0.8s
remove cpu slot=0
wait 0.3s
# A 4442 memory card and an M1 card.
present memory id=A2131091FFFF
wait 0.8s
remove memory
wait 0.3s
present m1 serial=5F3A9C12
wait 0.8s
remove m1
wait 0.3s
# A magnetic card swiped twice, then one that cannot be read (no event).
swipe track1="%B6222021001122334455^ZHANG/SAN^2512101?" track2=;6222021001122334455=25121010000000000?
wait 0.6s
swipe track2=;6222021001122334455=25121010000000000?
wait 0.6s
swipe unreadable
wait 0.4s
# More cards: a CPU card in slot 5 without a credit number, another M1 card,
# another memory card.
present cpu slot=5 id="3B 6D 00 00 81 31 FE 45 86 91 51 28 23 00"
wait 0.8s
remove cpu slot=5
present m1 serial=C0FFEE01
wait 0.8s
remove m1
present memory id=A2131091ABCD
wait 0.8s
remove memory
wait 0.3s
# Two identity cards, one after the other.
present id name=张三 sex=男 nation=汉 birthday=19900105 address=广州市天河区花城大道88号 number=44010619900105123X department=广州市公安局天河分局 start=20150320 end=20350320 portrait=1
wait 1.5s
remove id
wait 0.5s
present id name=李秀英 sex=女 nation=回 birthday=19851230 address="宁夏银川市兴庆区 解放东街 16号" number=640104198512300028 department=银川市公安局兴庆区分局 start=20180611 end=20380611 portrait=2
wait 1.5s
remove id
wait 0.3s
)";

}  // namespace scenario
}  // namespace sim
