// The compiled-in model material bodies.
#include "Engine/Model/MdlBodies.h"

namespace {
#include "Engine/Model/MdlBodies.inc"
} // namespace

// The table rows stand in the order of the ModelBody values, so body indexes them directly; a new
// body needs its row at the same position.
const uint8_t* ModelBodyData(ModelBody body, uint32_t* size) {
    static const struct {
        const uint8_t* data;
        uint32_t size;
    } kBodies[kModelBodyCount] = {
        {kBody_shadeda, sizeof kBody_shadeda}, {kBody_shadedb, sizeof kBody_shadedb},
        {kBody_shadedc, sizeof kBody_shadedc}, {kBody_shadedd, sizeof kBody_shadedd},
        {kBody_shadede, sizeof kBody_shadede}, {kBody_impostor, sizeof kBody_impostor},
    };
    // kModelBodyCount itself and any larger value give null and size 0, so no index passes the
    // table.
    if (body >= kModelBodyCount) {
        *size = 0;
        return nullptr;
    }
    *size = kBodies[body].size;
    return kBodies[body].data;
}

// Position in kNames is the register number: grZhot, the sixth name, belongs to c5.
const ModelProgramBytes& ModelShadedProgram() {
    static const char* const kNames[12] = {"grConstColor", "mdlGlowExtrude", "grCamera",     "mdlGlowAnim",
                                           "mdlGlowColor", "grZhot",         "grViewProjT0", "grViewProjT1",
                                           "grViewProjT2", "grViewProjT3",   "grOne",        "grHalf"};
    static const ModelProgramBytes kProgram = {sizeof kProgram_shadedp, kProgram_shadedp, 12, kNames};
    return kProgram;
}
