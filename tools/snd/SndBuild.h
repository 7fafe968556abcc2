// SndBuild: MPEG audio layer III streams from a short text description, the text of a stream
// (dump) in the same language, and the "AMP" record that may lead a sound file. Used by the snd
// tool and by tests that need streams encoders rarely make (intensity stereo, mixed blocks,
// channel-count switches, false syncs, frames of another rate, streams cut inside the bit
// reservoir). Plain functions, no state.
//
// The description, one statement per line ('#' starts a comment; numbers are decimal or 0x hex):
//   amp LEAD TRAIL          the 11-byte "AMP" record first (leading and trailing sample counts)
//   bytes HEX...            raw bytes at this place of the stream (false syncs, junk)
//   frame VERSION RATE MODE [key=value ...]
//                           a frame: VERSION 1, 2, 2.5 or reserved; RATE in Hz; MODE stereo,
//                           joint, dual or mono. Keys: bitrate (bit/s, default 128000 for
//                           MPEG-1, 64000 otherwise), pad, ext (mode extension), crc (auto: the
//                           frame's CRC-16, or four hex digits), begin (main_data_begin),
//                           scfsi=A[,B], priv, copyright, original, emphasis, sidepriv
//   granule GR CH [key=value ...]
//                           side information of granule GR, channel CH: gain, sfc
//                           (scalefac_compress), block (block type; 1-3 switch windows),
//                           switch (window_switching_flag, default: block != 0), mixed,
//                           tables=A,B[,C], region0, region1, subgain=A,B,C, preflag, sfscale,
//                           count1table, and, to write values other than the data's own,
//                           bigvalues and part23
//   sf V...                 the granule's scale factors in stream order, each written with the
//                           length its band has (missing ones are 0)
//   lines START V...        big-value lines (signed, in stream order) from line START
//   tone LINE VALUE         the granule's one spectral line
//   count1 V...             count1 values (-1, 0 or 1) after the big values, four a group
//   maindata HEX...         the frame's main data slot as it is (then part23 and bigvalues of
//                           every granule come from the description)
//   repeat N                the last frame N more times (a stream stays below 64 MiB)
//   truncate N              the stream ends after N bytes
// Main data of a frame starts `begin` bytes back in the slots of the frames before it (a frame
// whose begin reaches before the first frame makes a stream cut inside the reservoir).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SndMp3Granule {
    bool given = false;
    uint32_t gain = 0, sfc = 0, block = 0, mixed = 0, region0 = 15, region1 = 7, preflag = 0, sfscale = 0,
             count1table = 0;
    int32_t windowSwitch = -1; // -1: from the block type
    int32_t tables[3] = {-1, -1, -1}; // -1: chosen from the values
    uint32_t subgain[3] = {0, 0, 0};
    int32_t bigValues = -1, part23 = -1; // -1: from the data
    std::vector<uint32_t> sf;
    std::vector<int32_t> lines;   // 576 when any line was given
    std::vector<int32_t> count1;
};

struct SndMp3Frame {
    uint32_t versionBits = 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved
    uint32_t rate = 44100;
    uint32_t mode = 0; // 0 stereo, 1 joint, 2 dual, 3 mono
    int32_t bitrate = -1;
    uint32_t pad = 0, ext = 0, begin = 0, priv = 0, copyright = 0, original = 0, emphasis = 0, sidepriv = 0;
    int32_t crc = -2; // -2 none, -1 auto, else the two bytes
    uint32_t scfsi[2] = {0, 0};
    SndMp3Granule gr[2][2];
    bool rawMain = false;
    std::vector<uint8_t> mainData;
};

struct SndMp3Item {
    bool isFrame = true;
    uint32_t repeat = 1; // written this many times
    SndMp3Frame frame;
    std::vector<uint8_t> bytes;
};

struct SndMp3Description {
    bool amp = false;
    uint32_t lead = 0, trail = 0;
    std::vector<SndMp3Item> items;
    int64_t truncate = -1;
};

// Parses a description; false with "line N: cause" in *error.
bool SndMp3Parse(const std::string& text, SndMp3Description* out, std::string* error);
// Writes the stream; false with "frame N: cause" when a frame cannot be written.
bool SndMp3Build(const SndMp3Description& d, std::vector<uint8_t>* out, std::string* error);
// Parse and build in one (tests).
bool SndMp3FromText(const std::string& text, std::vector<uint8_t>* out, std::string* error);
// The text of a stream: the "AMP" record, every frame's header, side information and main data
// slot, and the bytes between frames. Building the text gives the same bytes again. False with
// the cause when the data holds no frame at all.
bool SndMp3Dump(const uint8_t* data, size_t size, std::string* text, std::string* error);
// The 11-byte "AMP" record.
std::vector<uint8_t> SndAmpRecord(uint32_t lead, uint32_t trail);

// ---- Sound scripts ----------------------------------------------------------------------------
// A sound script's source, one statement per line ('#' starts a comment outside a string;
// numbers are decimal or 0x hex, optionally negative):
//   NAME:                   a label: the offset of the next instruction (may share its line)
//   string NAME "TEXT"      the next string of the table; "@NAME" as push's operand is its
//                           index. TEXT is UTF-8 with the escapes \" \\ \n \t and \uXXXX.
//   byte V...               raw bytes of code at this place (bad opcodes, cut instructions)
//   MNEMONIC [OPERAND]      one instruction:
//     load K | store K      K a local index 0..255
//     push V | push @NAME   V a 32-bit value
//     jz T | jnz T | jmp T  T a label or an offset 0..65535
//     drop add sub less end wait random play pan volume pitch mode3d op18 duration volpoint
//     panpoint pitchpoint volmb category musicstate music waitsounds eq environment
//     musicplaying musicstopall setmusicstate bumped musictheme themebit filtered callback
//     musicfadeout randomexcept ne fadechannel fadeocclusion range setvar getvar setsoundvar
//     getsoundvar           (opcodes 3 to 47 in this order, 10 being end)
// The file is a chunk file of type 8: chunk 1 the strings (UTF-16, each ended by a 0), chunk 2
// the code; an empty part has no chunk.
//
// Assembles a script; false with "line N: cause" in *error (or, for bytes that are not text,
// "is not a sound script source: ..." without a line).
bool SndScriptAssemble(const std::string& text, std::vector<uint8_t>* file, std::string* error);
// The source of a script file: its strings (s0, s1, ...), then its code with a label "L<offset>"
// at every jump target that starts an instruction; what does not decode is written as bytes.
// Assembling the text gives the same file again. False with the cause when the data is not a
// chunk file of type 8 or cannot be read.
bool SndScriptDump(const uint8_t* data, size_t size, std::string* text, std::string* error);
// The mnemonic of an opcode (null for 48 and more).
const char* SndScriptMnemonic(uint32_t op);
