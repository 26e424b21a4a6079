// Ways the simulated reader can misbehave, as SDKs in the field were seen
// to: named in the environment variable LIB160_SIM_MISBEHAVE (a list
// separated by commas, read when the reader opens), so that any host, the
// tests, the console, the bindings, meets them without knowing the
// simulator. The table in misbehaviour.cpp names and explains each one.
#ifndef READER_DRAVIK_SIM_MISBEHAVIOUR_H
#define READER_DRAVIK_SIM_MISBEHAVIOUR_H

#include <string>
#include <vector>

namespace sim {

extern const char kMisbehaviourVariable[];

struct Misbehaviour {
    bool overlong = false;      // output buffers written past their documented size
    bool m1Unwritten = false;   // M1Request answers success and writes nothing
    bool iccEmpty = false;      // IccInit answers success with an empty identifier
    bool noIdNumber = false;    // GetPeopleIDCode fails for every card
    int slowIccMs = 0;          // IccInit lasts this long
    int slowIdReadMs = 0;       // writeIDData lasts this long
    int photoBytesPerPixel = 0;  // zp.bmp written at 4 bytes per pixel, or 1 with a colour palette; 0: as given
};

// The behaviours of a list such as "overlong,slow-icc=1500"; false with the
// reason in error for a name the table does not know.
bool ParseMisbehaviour(const std::string &list, Misbehaviour &out, std::string &error);
// What the variable asks for; false with the reason when it names an unknown
// behaviour (the reader then does not open).
bool MisbehaviourFromEnvironment(Misbehaviour &out, std::string &error);

// How many bytes an overlong answer writes into a buffer documented as
// `documented` bytes: 200 into a field's 80 and 63 into a CPU identifier's
// 33, as seen in the field; twice the size into every other.
int OverlongSize(int documented);
// Fills buffer[from, to) with non-zero junk: what such an SDK writes beyond
// the documented bytes, which keep the answer.
void WriteJunk(unsigned char *buffer, int from, int to);

// The photo file written at the depth asked for (a BMP file the simulator
// can read; as it is otherwise).
std::vector<unsigned char> PhotoAtDepth(const std::vector<unsigned char> &photo, int bytesPerPixel);

}  // namespace sim

#endif
