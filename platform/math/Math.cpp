/*
 * Converts colour text, Euler angles, rotations and affine matrices, and gives the small
 * interpolation and stepping helpers used with them. Angles cross the interface in degrees, while
 * radians appear just inside the trigonometry. Euler and EulerAngles are a pair and must keep the
 * same rotation order, and RotateTowards rests on Angle for its step. The functions share no
 * state, so they can be called in any order.
 */
#include "platform/math/Math.h"
#include "platform/core/Format.h"
#include <algorithm>
#include <cmath>

namespace platform {

bool ParseHtmlColor(const std::string& text, Color& out) {
    if (text.size() != 7 && text.size() != 9) return false;
    if (text[0] != '#') return false;
    // Alpha starts at 255, so the seven-character form comes out opaque.
    unsigned v[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < (text.size() - 1) / 2; ++i) {
        unsigned byte = 0;
        for (int k = 0; k < 2; ++k) {
            char c = text[1 + i * 2 + k];
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            // The first digit ends up as the high one: "80" gives 8 * 16 + 0 = 128, stored as
            // about 0.502.
            byte = byte * 16 + d;
        }
        v[i] = byte;
    }
    // Written after every digit has parsed, so a bad character near the end leaves `out` as it
    // was.
    out = {v[0] / 255.f, v[1] / 255.f, v[2] / 255.f, v[3] / 255.f};
    return true;
}

Quat Euler(float pitchX, float yawY, float rollZ) {
    Quat qy = AngleAxis(yawY, {0, 1, 0});
    Quat qx = AngleAxis(pitchX, {1, 0, 0});
    Quat qz = AngleAxis(rollZ, {0, 0, 1});
    // The rightmost factor acts first. EulerAngles reads its matrix entries on the strength of
    // this order, so change both together.
    return qy * qx * qz;
}

static float Wrap360(float a) {
    a = std::fmod(a, 360.f);
    if (a < 0) a += 360.f;
    // A tiny negative angle plus 360 can round to exactly 360, which would break the half-open
    // range.
    if (a >= 360.f) a -= 360.f;
    return a;
}

Vec3 EulerAngles(Quat q) {
    // R = Ry * Rx * Rz; read pitch from the forward vector's height.
    glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    // column-major: m[col][row]
    float sinPitch = -m[2][1];
    sinPitch = std::clamp(sinPitch, -1.f, 1.f);
    float pitch = std::asin(sinPitch);
    float yaw, roll;
    if (std::abs(sinPitch) < 0.999999f) {
        yaw = std::atan2(m[2][0], m[2][2]);
        roll = std::atan2(m[0][1], m[1][1]);
    } else {
        // At pitch ±90 yaw and roll turn about the same line, so roll is set to 0 and yaw takes up
        // both: Euler(90, 50, 20) comes back as about (90, 30, 0).
        yaw = std::atan2(-m[0][2], m[0][0]);
        roll = 0;
    }
    return {Wrap360(glm::degrees(pitch)), Wrap360(glm::degrees(yaw)), Wrap360(glm::degrees(roll))};
}

Quat LookRotation(Vec3 forward, Vec3 up) {
    if (glm::length(forward) < 1e-6f) return Identity();
    Vec3 f = glm::normalize(forward);
    Vec3 r = glm::cross(up, f);
    // Looking straight along `up`: keep right on +x, whichever way.
    if (glm::length(r) < 1e-6f) r = Vec3(1, 0, 0);
    r = glm::normalize(r);
    Vec3 u = glm::cross(f, r);
    // The columns are where +x, +y and +z end up, in that order.
    glm::mat3 m(r, u, f);
    return glm::normalize(glm::quat_cast(m));
}

float Angle(Quat a, Quat b) {
    // q and -q are the same rotation, hence the abs. The cap at 1 stops rounding from making acos
    // return NaN.
    float d = std::min(std::abs(glm::dot(glm::normalize(a), glm::normalize(b))), 1.f);
    return glm::degrees(2.f * std::acos(d));
}

Quat RotateTowards(Quat from, Quat to, float maxDegrees) {
    float angle = Angle(from, to);
    if (angle <= 1e-5f) return to;
    // With 90 degrees to go and 30 allowed, t is 1/3. The early return above also keeps a zero
    // angle out of this division.
    float t = std::min(1.f, maxDegrees / angle);
    return glm::normalize(glm::slerp(from, to, t));
}

float Clamp01(float v) { return std::clamp(v, 0.f, 1.f); }
// With lo above hi this gives lo, a case std::clamp leaves undefined.
float Clamp(float v, float lo, float hi) { return std::max(lo, std::min(hi, v)); }
Vec3 Lerp(Vec3 a, Vec3 b, float t) { t = Clamp01(t); return a + (b - a) * t; }
float LerpF(float a, float b, float t) { t = Clamp01(t); return a + (b - a) * t; }

float PingPong(float t, float length) {
    if (length <= 0) return 0;
    float m = std::fmod(t, length * 2);
    if (m < 0) m += length * 2;
    // For length 3, t = 4 gives 3 - |4 - 3| = 2, and t = -1 wraps to 5 and gives 1.
    return length - std::abs(m - length);
}

float MoveTowards(float current, float target, float maxDelta) {
    // Landing exactly on the target keeps repeated steps from swinging around it.
    if (std::abs(target - current) <= maxDelta) return target;
    return current + (target > current ? maxDelta : -maxDelta);
}

float SignedAngle(Vec3 from, Vec3 to, Vec3 axis) {
    float lf = glm::length(from), lt = glm::length(to);
    if (lf < 1e-6f || lt < 1e-6f) return 0;
    Vec3 a = from / lf, b = to / lt;
    float ang = glm::degrees(std::acos(std::clamp(glm::dot(a, b), -1.f, 1.f)));
    // The axis decides the sign alone; the size is the full angle between the vectors, not one
    // projected onto a plane. From +z to +x around +y is +90.
    float s = glm::dot(axis, glm::cross(a, b));
    return s < 0 ? -ang : ang;
}

Affine AffineInverse(const Affine& m) {
    // glm's cofactor expansion of the 4x4 inverse with m[c][3] = 0 and m[3][3] = 1 put in:
    // each product with a zero drops out of its sum, and the cofactors left keep glm's order.
    const float c08 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
    const float c10 = m[1][1] * m[3][2] - m[3][1] * m[1][2];
    const float c16 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
    const float c18 = m[1][0] * m[3][2] - m[3][0] * m[1][2];
    const float c20 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
    const float c22 = m[1][0] * m[3][1] - m[3][0] * m[1][1];
    const Vec3 i0(m[1][1] * m[2][2] - m[1][2] * m[2][1], m[0][1] * m[2][2] - m[0][2] * m[2][1],
                  m[0][1] * m[1][2] - m[0][2] * m[1][1]);
    const Vec3 i1(m[1][0] * m[2][2] - m[1][2] * m[2][0], m[0][0] * m[2][2] - m[0][2] * m[2][0],
                  m[0][0] * m[1][2] - m[0][2] * m[1][0]);
    const Vec3 i2(m[1][0] * m[2][1] - m[1][1] * m[2][0], m[0][0] * m[2][1] - m[0][1] * m[2][0],
                  m[0][0] * m[1][1] - m[0][1] * m[1][0]);
    const Vec3 i3(m[1][0] * c08 - m[1][1] * c16 + m[1][2] * c20, m[0][0] * c08 - m[0][1] * c16 + m[0][2] * c20,
                  m[0][0] * c10 - m[0][1] * c18 + m[0][2] * c22);
    // Expansion along the first column, reusing the cofactors. The matrix must be invertible, as
    // det is divided by untested.
    const float det = (m[0][0] * i0.x + m[0][1] * -i1.x) + m[0][2] * i2.x;
    const float inv = 1.f / det;
    // i0 to i3 hold unsigned cofactors; the alternating signs go on here.
    return Affine(Vec3(i0.x, -i0.y, i0.z) * inv, Vec3(-i1.x, i1.y, -i1.z) * inv, Vec3(i2.x, -i2.y, i2.z) * inv,
                  Vec3(-i3.x, i3.y, -i3.z) * inv);
}

std::string ToString(Vec3 v) {
    return "(" + FormatNumber(v.x) + ", " + FormatNumber(v.y) + ", " + FormatNumber(v.z) + ")";
}
std::string ToString(Quat q) {
    return "(" + FormatNumber(q.x) + ", " + FormatNumber(q.y) + ", " + FormatNumber(q.z) + ", " + FormatNumber(q.w) + ")";
}

}  // namespace platform
