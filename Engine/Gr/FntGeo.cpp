// FntGeo: strip quads. A quad spans (columns - 1) font pixels, so neighbouring strips meet on
// their shared column.
#include "Engine/Gr/FntGeo.h"

// Builds one textured quad per strip, placed left to right from the clipped lower left corner, and
// records where each page's strips begin. It takes strip and page positions from a band prepared
// by FntBandSetup, and replaces the lists' former contents.
void FntGeoBuild(FntGeo* geo, const FntBand& band, float size, uint32_t lineHeight, const Vector3& position,
                 float clipX0, float clipY0) {
    geo->vertices.Truncate(0);
    geo->indices.Truncate(0);
    geo->pageFirst.Truncate(0);
    if (band.strips == 0 || lineHeight == 0) {
        // An invisible run has the single entry 0, the same closing entry that ends a filled list.
        geo->pageFirst.Add(0);
        return;
    }
    const float s = size / static_cast<float>(lineHeight);
    float x = position.x > clipX0 ? position.x : clipX0;
    const float y = position.y > clipY0 ? position.y : clipY0;
    const float h = static_cast<float>(band.height);
    uint32_t currentPage = 0xFFFFFFFFu, firstInPage = 0;
    for (uint32_t a = 0; a < band.strips; ++a) {
        FntStripRect rect = FntBandStrip(band, a);
        uint32_t page, row, pageWidth, pageHeight;
        FntBandStripPage(band, a, &page, &row);
        FntBandPageSize(band, page, &pageWidth, &pageHeight);
        if (page != currentPage) {
            currentPage = page;
            firstInPage = a;
            geo->pageFirst.Add(a);
        }
        const float w = static_cast<float>(rect.columns);
        // At scale 0.5, a strip of 256 columns spans 127.5 units; the next quad starts at this
        // edge.
        const float right = x + s * (w - 1);
        const float u1 = w / static_cast<float>(pageWidth);
        const float vTop = static_cast<float>(row) / static_cast<float>(pageHeight);
        const float vBottom = (static_cast<float>(row) + h) / static_cast<float>(pageHeight);
        geo->vertices.Add({x, y + s * h, position.z, 0, vTop});
        geo->vertices.Add({right, y + s * h, position.z, u1, vTop});
        geo->vertices.Add({x, y, position.z, 0, vBottom});
        geo->vertices.Add({right, y, position.z, u1, vBottom});
        // Indices restart on each page. A page holds at most 64 strips, so 256 vertices fit easily
        // in 16 bits.
        const auto u = static_cast<uint16_t>((a - firstInPage) * 4);
        const uint16_t quad[6] = {
            u, uint16_t(u + 1), uint16_t(u + 2), uint16_t(u + 2), uint16_t(u + 1), uint16_t(u + 3)};
        for (uint16_t i : quad) geo->indices.Add(i);
        x = right;
    }
    // The closing entry lets the strips of page p be read as pageFirst[p] up to pageFirst[p + 1],
    // the last page included.
    geo->pageFirst.Add(band.strips);
}
