// EnvDesc: the Environment block of the map description language. Its own writer and reader
// of the chunk (nothing of the client's reader is shared), so that files it writes check the
// client.
//
//   environment ENC          the Environment chunk (type 9); lines, numbers as stored:
//     magic X                the magic written (default 0x92991030)
//     version N              the version word (default 16; 'extended' sets the high half to 1)
//     extended               sky records of 16 bytes (the sky haze offset byte)
//     cloud DENSITY BAND ALTITUDE SCALE SPEED NAME            a cloud record
//     post A B C COLOUR                                       a post-processing record
//     haze COLOUR START END FIRST SECOND                      a haze record (FIRST, SECOND signed)
//     lighting AMBIENT AMBIENTINTENSITY COLOUR INTENSITY      a light record
//     extra NAME                                              an extra-texture record
//     sky DOME SKY1 SKY2 SKY3 SUN HAZEHEIGHT RATE1 RATE2 SUNSIZE [OFFSET]  a sky record (OFFSET
//                            only with extended records)
//     waterlook KIND FLAGS LEVEL V1 .. V9 COLOUR1 COLOUR2 TEX1 TEX2  a water record (LEVEL and the
//                            values are floats; colours 0xAARRGGBB)
//     wind DIRECTION PITCH GUST SPEED                         a wind record
//     base CLOUD POST HAZE LIGHT EXTRA SKY WATER WIND ANGLE   the base settings reference
//     region CLOUD POST HAZE LIGHT EXTRA SKY WATER WIND X Y INNER OUTER   a region
//     tag ID REGION FLAGS    a tag; REGION an index or 'base'
//     polygon REGION X Y ... a polygon (float points); 'polygons' alone writes the section empty
//     noend                  leave the end section out
//     truncate N             cut N bytes off the end
// Bytes are 0 to 255, u16 fields 0 to 65535, colours 0xRRGGBB (stored blue, green, red);
// NAME is a dependency index or 'none' (0xFFFF). The names themselves come from a deps block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct EnvBlockData;

class EnvDescBlock {
public:
    EnvDescBlock();
    ~EnvDescBlock();
    EnvDescBlock(const EnvDescBlock&) = delete;
    EnvDescBlock& operator=(const EnvDescBlock&) = delete;
    bool Field(const std::vector<std::string>& words, std::string* error);
    bool Finish(std::vector<uint8_t>* out, std::string* error);

private:
    EnvBlockData* m_data;
};

// The block that builds exactly these bytes, or empty.
std::string EnvDescDump(uint32_t encoding, const uint8_t* data, size_t size);
