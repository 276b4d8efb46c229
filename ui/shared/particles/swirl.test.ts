import { describe, expect, it } from 'vitest'
import {
  ABSENT,
  BLOW_AWAY_NOMINAL_MS,
  createSwirl,
  FLOATS_PER_VERTEX,
  mulberry32,
  particleColors,
  PARTICLE_RINGS,
  resizeSwirl,
  ringFade,
  ringGoneAfter,
  startBlowAway,
  stepFollower,
  stepSwirl,
  touchStep,
  TRAIL_LENGTH,
  type Swirl,
} from './swirl'

const FRAME = 1000 / 60

function sized(width = 800, height = 600): Swirl {
  const swirl = createSwirl()
  resizeSwirl(swirl, width, height)
  return swirl
}

/** The position of particle `point` of ring `ring` this frame (the newest trail entry). */
const positionOf = (swirl: Swirl, ring: number, point: number) => {
  const vertices = swirl.rings[ring]!.vertices
  const at = point * TRAIL_LENGTH * FLOATS_PER_VERTEX
  return { x: vertices[at]!, y: vertices[at + 1]!, alpha: vertices[at + 2]! }
}

describe('seeded particles', () => {
  it('Mulberry32 gives the published sequence', () => {
    // Values of an independent implementation of the published generator.
    const fromOne = mulberry32(1)
    expect([fromOne(), fromOne()]).toEqual([0.6270739405881613, 0.002735721180215478])
    const fromDeadBeef = mulberry32(0xdeadbeef)
    expect([fromDeadBeef(), fromDeadBeef(), fromDeadBeef()]).toEqual([
      0.9413696140982211, 0.26719574979506433, 0.772033357527107,
    ])
  })

  it('makes 843 points ring by ring, two numbers each: angle and jitter', () => {
    const swirl = createSwirl()
    expect(swirl.rings.map((ring) => ring.particles.length)).toEqual([10, 18, 30, 48, 72, 100, 140, 185, 240])
    expect(swirl.touched.length).toBe(843)
    const first = swirl.rings[0]!.particles[0]!
    expect(first.angle).toBeCloseTo(0.9413696140982211 * 2 * Math.PI, 12)
    expect(first.jitter).toBeCloseTo((0.26719574979506433 - 0.5) * (Math.PI / 18), 12)
    expect(swirl.rings[0]!.particles[1]!.angle).toBeCloseTo(0.772033357527107 * 2 * Math.PI, 12)
    for (const ring of swirl.rings) {
      expect(ring.vertices.length).toBe(ring.particles.length * 20 * 3)
      for (const particle of ring.particles) {
        expect(particle.angle).toBeGreaterThanOrEqual(0)
        expect(particle.angle).toBeLessThan(2 * Math.PI)
        expect(Math.abs(particle.jitter)).toBeLessThanOrEqual(Math.PI / 36)
        expect([...particle.trail].every((value) => value === -9999)).toBe(true)
      }
    }
  })

  it('two backgrounds draw identical first frames', () => {
    const a = sized()
    const b = sized()
    stepSwirl(a, 1_000)
    stepSwirl(b, 1_000)
    a.rings.forEach((ring, i) => expect(ring.vertices).toEqual(b.rings[i]!.vertices))
  })
})

describe('sizing and frames', () => {
  it("an 800 × 600 container gives R = 288, and the outermost ring reaches past the window's height", () => {
    const swirl = sized()
    expect(swirl.radius).toBe(288)
    expect(PARTICLE_RINGS.at(-1)!.radius * swirl.radius).toBeGreaterThan(600 / 2)
  })

  it('ignores a zero size and skips frames until there is one', () => {
    const swirl = sized()
    resizeSwirl(swirl, 0, 400)
    expect(swirl.width).toBe(800)
    const unsized = createSwirl()
    expect(stepSwirl(unsized, 0).drawn).toBe(false)
    expect(unsized.trailsFilled).toBe(false)
  })

  it('fills the trails on the first frame as if the ring had been turning at 60 frames a second, fading along the trail', () => {
    const swirl = sized()
    stepSwirl(swirl, 500)
    const ring = swirl.rings[0]!
    const particle = ring.particles[0]!
    const r = ring.spec.radius * 288
    // The first frame has dt 0: the newest entry is the ring position; the older ones lag behind it.
    for (const j of [1, 5, 19]) {
      const angle = particle.angle - ring.spec.speed * (1 / 60) * (j - 1)
      expect(particle.trail[j * 2]).toBeCloseTo(400 + Math.cos(angle) * r, 3)
      expect(particle.trail[j * 2 + 1]).toBeCloseTo(300 + Math.sin(angle) * r, 3)
    }
    const at = (j: number) => ring.vertices[j * 3 + 2]!
    expect(at(0)).toBeCloseTo(1, 6)
    expect(at(10)).toBeCloseTo(0.25, 6)
    expect(at(19)).toBeCloseTo(0.0025, 6)
  })

  it('turns each ring at its speed, with dt capped at 0.05 s', () => {
    const swirl = sized()
    stepSwirl(swirl, 0)
    const before = swirl.rings[1]!.particles[0]!.angle
    stepSwirl(swirl, 20)
    expect(swirl.rings[1]!.particles[0]!.angle - before).toBeCloseTo(-0.26 * 0.02, 9)
    // A stalled tab: two seconds count as 0.05 s.
    stepSwirl(swirl, 2_020)
    expect(swirl.rings[1]!.particles[0]!.angle - before).toBeCloseTo(-0.26 * 0.07, 9)
  })
})

describe('pointer', () => {
  it('the follower closes k = 1 − 0.008^dt of the distance to the pointer, and drifts off by k × 0.06 without it', () => {
    const follower = { x: 0, y: 0 }
    stepFollower(follower, { x: 100, y: 50 }, 0.05)
    const k = 1 - 0.008 ** 0.05
    expect(follower.x).toBeCloseTo(100 * k, 9)
    expect(follower.y).toBeCloseTo(50 * k, 9)
    const alone = { x: 100, y: 100 }
    stepFollower(alone, { x: ABSENT, y: ABSENT }, 0.05)
    expect(alone.x).toBeCloseTo(100 + (ABSENT - 100) * k * 0.06, 6)
  })

  it('points near the follower lean towards it by (1 − d/160)² × 48 px', () => {
    const free = sized()
    const pulled = sized()
    stepSwirl(free, 0)
    stepSwirl(pulled, 0)
    const target = positionOf(free, 4, 0)
    // A follower 100 px to the right of the point; the pointer itself absent.
    pulled.follower = { x: target.x + 100, y: target.y }
    pulled.pointer = { x: ABSENT, y: ABSENT }
    free.follower = { x: target.x + 100, y: target.y }
    stepSwirl(free, 0)
    const followerAt = { ...pulled.follower }
    stepSwirl(pulled, 0)
    const moved = positionOf(pulled, 4, 0)
    const distance = followerAt.x - target.x
    expect(moved.x - target.x).toBeCloseTo((1 - distance / 160) ** 2 * 48, 3)
    expect(moved.y).toBeCloseTo(target.y, 3)
  })

  it('a pointer resting on a point taps once; within 20 px no more; past 20 px and back, again; never twice within 80 ms', () => {
    const swirl = createSwirl()
    const taps: number[] = []
    const at = (distance: number, now: number, index = 0) => {
      if (touchStep(swirl, index, distance, now)) taps.push(now)
    }
    at(10, 1_000)
    at(5, 1_050)
    at(14, 1_300)
    at(18, 1_400)
    at(12, 1_500)
    expect(taps).toEqual([1_000])
    at(21, 1_600)
    at(10, 1_700)
    expect(taps).toEqual([1_000, 1_700])
    // Another point touched 50 ms later: marked, but no tap (the gap is 80 ms for the whole background).
    at(3, 1_750, 1)
    expect(taps).toEqual([1_000, 1_700])
    expect(swirl.touched[1]).toBe(1)
    at(3, 1_800, 1)
    expect(taps).toEqual([1_000, 1_700])
    at(25, 1_900, 2)
    at(3, 1_990, 2)
    expect(taps).toEqual([1_000, 1_700, 1_990])
  })

  it('the frame asks for one tap when the pointer rests on a point, and none for the same point after', () => {
    const swirl = sized()
    stepSwirl(swirl, 0)
    const point = positionOf(swirl, 0, 0)
    swirl.pointer = { x: point.x, y: point.y }
    swirl.follower = { x: point.x, y: point.y }
    expect(stepSwirl(swirl, 1_000).taps).toBe(1)
    expect(stepSwirl(swirl, 1_001).taps).toBe(0)
    expect(stepSwirl(swirl, 1_200).taps).toBe(0)
  })
})

describe('palette colours', () => {
  it.each([
    ['vyn', [0, 192, 170], [125, 232, 216]],
    ['love', [194, 24, 91], [236, 100, 150]],
    ['halloween', [255, 86, 37], [255, 152, 100]],
    ['czech', [17, 69, 126], [98, 163, 234]],
    ['aurora', [0, 201, 167], [102, 222, 206]],
    ['sakura', [232, 121, 160], [240, 168, 193]],
    ['cyber', [163, 230, 53], [195, 239, 124]],
    ['nordic', [34, 211, 238], [111, 226, 245]],
    ['kolvex', [192, 192, 0], [232, 232, 64]],
    ['no-such-palette', [192, 192, 0], [232, 232, 64]],
    ['toString', [192, 192, 0], [232, 232, 64]],
  ])('%s draws %j with core %j', (palette, colour, core) => {
    expect(particleColors(palette)).toEqual({ colour, core })
  })
})

describe('blow-away', () => {
  it('ring i is gone 0.7705 + 0.0202 × i s after the call; the last at about 0.93 s', () => {
    for (let i = 0; i < 9; i += 1) {
      expect(ringGoneAfter(i)).toBeCloseTo(0.7705 + 0.0202 * i, 3)
      expect(ringFade(i, ringGoneAfter(i) - 0.001)).toBeGreaterThan(0)
      expect(ringFade(i, ringGoneAfter(i) + 0.001)).toBe(0)
    }
    // The last ring is gone at 0.9321 s; the nominal time is not earlier, and no later than needed.
    expect(BLOW_AWAY_NOMINAL_MS).toBeGreaterThanOrEqual(932.1)
    expect(BLOW_AWAY_NOMINAL_MS).toBeLessThan(935)
  })

  it('launches every point from its ring position outwards and fades the rings from the inside out', () => {
    const swirl = sized()
    stepSwirl(swirl, 0)
    const particle = swirl.rings[2]!.particles[3]!
    const r = swirl.rings[2]!.spec.radius * 288
    startBlowAway(swirl, 100)
    stepSwirl(swirl, 100)
    expect(particle.launchX).toBeCloseTo(400 + Math.cos(particle.angle) * r, 4)
    expect(particle.dirX).toBeCloseTo(Math.cos(particle.angle + particle.jitter), 9)
    // te 0.5 s: ring 2 has q = 0.41 s, past the ramp, so it has flown 1600 × 0.41 px.
    stepSwirl(swirl, 600)
    const flown = Math.hypot(particle.trail[0]! - particle.launchX, particle.trail[1]! - particle.launchY)
    expect(flown).toBeCloseTo(1600 * 0.41, 1)

    const visible: number[] = []
    for (let t = 600; t <= 1_100; t += FRAME) visible.push(stepSwirl(swirl, t).visibleRings)
    // Non-increasing, reaching 0 by 0.93 s after the call.
    expect(visible.every((count, i) => i === 0 || count <= visible[i - 1]!)).toBe(true)
    expect(visible[0]).toBe(9)
    expect(visible.at(-1)).toBe(0)
    const swirlAt = sized()
    stepSwirl(swirlAt, 0)
    startBlowAway(swirlAt, 0)
    expect(stepSwirl(swirlAt, 0.85 * 1000).visibleRings).toBe(5)
    expect(positionOf(swirlAt, 0, 0).alpha).toBe(0)
    expect(positionOf(swirlAt, 8, 0).alpha).toBeGreaterThan(0)
    expect(stepSwirl(swirlAt, 0.94 * 1000).visibleRings).toBe(0)
  })

  it('the pointer neither pulls nor taps while blowing away', () => {
    const swirl = sized()
    stepSwirl(swirl, 0)
    const point = positionOf(swirl, 0, 0)
    startBlowAway(swirl, 0)
    swirl.pointer = { x: point.x, y: point.y }
    expect(stepSwirl(swirl, 10).taps).toBe(0)
  })
})
