#include "engines/fft/RealDft.h"

#include <cmath>
#include <utility>

namespace realdft
{
namespace
{
    // Table layout for a transform of n real points (m = n / 2 complex):
    //   [0, m)            m/2 twiddles (cos, sin) of 2 pi k / m, k < m/2
    //   [m, m + n/2 + 2)  n/4 + 1 twiddles (cos, sin) of 2 pi k / n, k <= n/4
    void buildTables (int32_t n, int32_t* state, float* table)
    {
        const int32_t m = n / 2;
        const double twoPi = 6.283185307179586476925286766559;

        for (int32_t k = 0; k < m / 2; ++k)
        {
            const double angle = twoPi * k / m;
            table[2 * k] = (float) std::cos (angle);
            table[2 * k + 1] = (float) std::sin (angle);
        }

        float* post = table + m;
        for (int32_t k = 0; k <= n / 4; ++k)
        {
            const double angle = twoPi * k / n;
            post[2 * k] = (float) std::cos (angle);
            post[2 * k + 1] = (float) std::sin (angle);
        }

        state[0] = n;
        state[1] = 1;
    }

    void ensureTables (int32_t n, int32_t* state, float* table)
    {
        if (state[0] != n)
            buildTables (n, state, table);
    }

    void bitReverse (float* a, int32_t m)
    {
        for (int32_t i = 0, j = 0; i < m; ++i)
        {
            if (i < j)
            {
                std::swap (a[2 * i], a[2 * j]);
                std::swap (a[2 * i + 1], a[2 * j + 1]);
            }

            int32_t bit = m >> 1;
            while (bit > 0 && (j & bit) != 0)
            {
                j ^= bit;
                bit >>= 1;
            }
            j |= bit;
        }
    }

    // In-place radix-2 complex FFT of m interleaved points. sign = -1 for
    // e^(-i...) (forward), +1 for the unnormalised inverse.
    void complexFft (float* a, int32_t m, const float* twiddle, float sign)
    {
        bitReverse (a, m);

        for (int32_t len = 2; len <= m; len <<= 1)
        {
            const int32_t half = len >> 1;
            const int32_t step = m / len;

            for (int32_t j = 0; j < half; ++j)
            {
                const float wr = twiddle[2 * j * step];
                const float wi = sign * twiddle[2 * j * step + 1];

                for (int32_t i = j; i < m; i += len)
                {
                    float* u = a + 2 * i;
                    float* v = a + 2 * (i + half);
                    const float vr = v[0] * wr - v[1] * wi;
                    const float vi = v[0] * wi + v[1] * wr;
                    v[0] = u[0] - vr;
                    v[1] = u[1] - vi;
                    u[0] += vr;
                    u[1] += vi;
                }
            }
        }
    }
}

int32_t tableFloats (int32_t n)
{
    return n + 2;
}

void forward (float* a, int32_t n, int32_t* state, float* table)
{
    ensureTables (n, state, table);
    const int32_t m = n / 2;
    const float* post = table + m;

    complexFft (a, m, table, -1.0f);

    const float z0r = a[0], z0i = a[1];
    a[0] = z0r + z0i;
    a[1] = z0r - z0i;

    // Split the transform of the even/odd interleaved sequence into the
    // spectrum of the real sequence, two mirrored bins at a time.
    for (int32_t k = 1; k < m - k; ++k)
    {
        float* zk = a + 2 * k;
        float* zm = a + 2 * (m - k);

        const float eR = 0.5f * (zk[0] + zm[0]);
        const float eI = 0.5f * (zk[1] - zm[1]);
        const float oR = 0.5f * (zk[1] + zm[1]);
        const float oI = -0.5f * (zk[0] - zm[0]);

        // W^k = e^(-2 pi i k / n) = (c, -s)
        const float c = post[2 * k], s = post[2 * k + 1];
        const float tR = c * oR + s * oI;
        const float tI = c * oI - s * oR;

        zk[0] = eR + tR;
        zk[1] = eI + tI;
        zm[0] = eR - tR;
        zm[1] = -(eI - tI);
    }

    if (m >= 2)
    {
        // Middle bin n/4: W^(n/4) = -i, so Xk = conj (Zk).
        float* zk = a + 2 * (m / 2);
        zk[1] = -zk[1];
    }
}

void inverse (float* a, int32_t n, int32_t* state, float* table)
{
    ensureTables (n, state, table);
    const int32_t m = n / 2;
    const float* post = table + m;

    const float x0 = a[0], xn = a[1];
    a[0] = x0 + xn;
    a[1] = x0 - xn;

    for (int32_t k = 1; k < m - k; ++k)
    {
        float* xk = a + 2 * k;
        float* xm = a + 2 * (m - k);

        // A = Xk + conj (Xm), D = Xk - conj (Xm), B = D * e^(+2 pi i k / n)
        const float aR = xk[0] + xm[0];
        const float aI = xk[1] - xm[1];
        const float dR = xk[0] - xm[0];
        const float dI = xk[1] + xm[1];
        const float c = post[2 * k], s = post[2 * k + 1];
        const float bR = dR * c - dI * s;
        const float bI = dR * s + dI * c;

        // Zk = A + iB, Zm = conj (A) + i conj (B)
        xk[0] = aR - bI;
        xk[1] = aI + bR;
        xm[0] = aR + bI;
        xm[1] = bR - aI;
    }

    if (m >= 2)
    {
        // Middle bin: A = 2 Re Xk, D = 2i Im Xk, B = D * i = -2 Im Xk.
        float* xk = a + 2 * (m / 2);
        const float re = xk[0], im = xk[1];
        xk[0] = 2.0f * re;
        xk[1] = -2.0f * im;
    }

    complexFft (a, m, table, 1.0f);
}
}
