// CompassModel: the compass face, a quad over the face rectangle with three layered textures;
// the first turns with the camera (texture slot 0), the others stay (slot 1).
// Threads: the main thread only.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

class CompassModel {
public:
    CompassModel();
    ~CompassModel();
    CompassModel(const CompassModel&) = delete;
    CompassModel& operator=(const CompassModel&) = delete;

    void SetRect(const Rect& face); // translate (x0, y0), uniform scale x1 - x0
    void Update(const Vector2& up);
    void AddContent(uint32_t frame); // content layer 5
    HGrModel Model() const { return m_model; }

private:
    HGrModel m_model = HGrModel::None;
};
