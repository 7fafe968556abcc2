// Skeleton combining: the animation files that a model names in chunk 3005 add their sequences
// and events to the model's expanded animation. Each source is checked against the model (model
// and visibility signatures, bone count); its expanded animation chunk must walk exactly.
// Names are resolved against the folder of the file that names them; only relative names
// without "..", a drive or a UNC prefix are followed (packed file names always are). A file
// already on the way down is not entered again, and a combination whose byte-wide source or
// event indices would not fit is refused as a whole.
// Main thread only; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Riff.h"

#include <cstdint>
#include <string>
#include <vector>

// One source of sequences: the model itself (index 0) or an added animation file.
struct MdlSkeletonSource {
    std::wstring name; // as listed in chunk 3005 (the model's own name for the model)
    uint32_t index = 0;
    uint32_t eventCount = 0;
    std::vector<uint8_t> events; // times column, then kinds column
    uint32_t sequenceCount = 0;
    std::vector<uint8_t> sequences; // 23-byte records
};

struct MdlSkeletonList {
    std::vector<MdlSkeletonSource> sources;
    std::vector<std::wstring> path; // resolved names of the files being walked (cycle guard)
    Array<uint8_t> names;           // chunk 4008's names, each with its terminator
    bool overflow = false;          // more sources than a byte-wide index can name
};

// Adds the sources that the chunk 3005 of riff names (recursively). fileName is the name of the
// file riff belongs to, modelName the model's (names in chunk 4008 are relative to its folder).
uint32_t MdlBloatCombineSkeletons(const wchar_t* fileName, const wchar_t* modelName, HRiff riff,
                                  uint32_t signature, uint32_t visSignature, uint32_t boneCount,
                                  MdlSkeletonList* list);

// 1 when [data, end) walks as a complete expanded animation chunk; fills the header, the events
// and the sequences of source.
uint32_t PartialSkeletonParse(const uint8_t* data, const uint8_t* end, MdlSkeletonSource* source,
                              uint8_t header[88]);

// Combines the sequences and events of two or more sources: the lowest source wins for each
// sequence id. 0 (logged) when the result would not fit its byte-wide indices.
uint32_t MdlCombineSources(const wchar_t* modelName, const MdlSkeletonList& list, std::vector<uint8_t>* events,
                           uint32_t* eventCount, std::vector<uint8_t>* sequences, uint32_t* sequenceCount);

// The joined path of a name listed by the file referring; false (logged) when the name is not
// safe to join or the result is too long. A packed file name is returned as it is.
bool MdlResolveName(const wchar_t* name, const wchar_t* referring, std::wstring* out);
