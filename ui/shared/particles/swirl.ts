// The swirl of the particle background without any drawing: the seeded particles on their nine rings,
// their trails, the follower that trails the pointer, the haptic touch rule and the blow-away. One
// call of `stepSwirl` computes a frame into each ring's vertex array, which the GL layer uploads as
// it is. Everything here is deterministic for a given sequence of frame times and pointer moves.

export interface RingSpec {
  /** Radius as a fraction of the base radius R. */
  radius: number
  points: number
  /** Radians per second; the sign gives the direction. */
  speed: number
  /** Point size in CSS pixels. */
  size: number
  opacity: number
}

/** The rings from the centre outwards. */
export const PARTICLE_RINGS: readonly RingSpec[] = [
  { radius: 0.1, points: 10, speed: 0.62, size: 8, opacity: 1.0 },
  { radius: 0.2, points: 18, speed: -0.26, size: 6.5, opacity: 0.95 },
  { radius: 0.33, points: 30, speed: 0.13, size: 5.2, opacity: 0.88 },
  { radius: 0.48, points: 48, speed: -0.068, size: 4.2, opacity: 0.78 },
  { radius: 0.64, points: 72, speed: 0.038, size: 3.4, opacity: 0.66 },
  { radius: 0.82, points: 100, speed: -0.022, size: 2.6, opacity: 0.54 },
  { radius: 1.02, points: 140, speed: 0.014, size: 2.0, opacity: 0.42 },
  { radius: 1.25, points: 185, speed: -0.009, size: 1.5, opacity: 0.3 },
  { radius: 1.52, points: 240, speed: 0.006, size: 1.1, opacity: 0.2 },
]

export const TRAIL_LENGTH = 20
/** x, y and alpha of each trail position. */
export const FLOATS_PER_VERTEX = 3
export const PARTICLE_SEED = 0xdeadbeef

/** A pointer or follower position that counts as absent. */
export const ABSENT = -99999
const ABSENT_BELOW = -9000
const UNSET_TRAIL = -9999

const FOLLOWER_REACH = 160
const FOLLOWER_PULL = 48
const TOUCH_NEAR = 15
const TOUCH_FAR = 20
const TAP_GAP_MS = 80
const MAX_DT = 0.05
const RING_DELAY = 0.045
const BLOW_SPEED = 1600
const BLOW_RAMP = 0.08

/**
 * When the last ring has faded after `blowAway`: ring i is gone 0.7705 + 0.0202 × i s after the call
 * (the fade reaches 0 where progress^1.6 × 2.6 = 1), so the outermost at about 0.932 s.
 */
export const BLOW_AWAY_NOMINAL_MS = Math.ceil(ringGoneAfter(PARTICLE_RINGS.length - 1) * 1000)

/** Seconds after the call at which ring `index` has faded out. */
export function ringGoneAfter(index: number): number {
  const delay = RING_DELAY * index
  return delay + (1 / 2.6) ** (1 / 1.6) * (1.4 - delay)
}

/** The published Mulberry32 generator: values in [0, 1). */
export function mulberry32(seed: number): () => number {
  let state = seed | 0
  return () => {
    state = (state + 0x6d2b79f5) | 0
    let t = Math.imul(state ^ (state >>> 15), 1 | state)
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

export interface ParticleColours {
  /** RGB, 0 to 255. */
  colour: readonly [number, number, number]
  core: readonly [number, number, number]
}

const COLOURS: Record<string, ParticleColours> = {
  vyn: { colour: [0, 192, 170], core: [125, 232, 216] },
  love: { colour: [194, 24, 91], core: [236, 100, 150] },
  halloween: { colour: [255, 86, 37], core: [255, 152, 100] },
  czech: { colour: [17, 69, 126], core: [98, 163, 234] },
  aurora: { colour: [0, 201, 167], core: [102, 222, 206] },
  sakura: { colour: [232, 121, 160], core: [240, 168, 193] },
  cyber: { colour: [163, 230, 53], core: [195, 239, 124] },
  nordic: { colour: [34, 211, 238], core: [111, 226, 245] },
}
const DEFAULT_COLOURS: ParticleColours = { colour: [192, 192, 0], core: [232, 232, 64] }

/** The palette's point and core colours; any palette the table lacks draws in the default ones. */
export function particleColors(palette: string): ParticleColours {
  return Object.hasOwn(COLOURS, palette) ? COLOURS[palette]! : DEFAULT_COLOURS
}

export interface Particle {
  angle: number
  ring: number
  jitter: number
  /** x, y of TRAIL_LENGTH positions, newest first. */
  trail: Float32Array
  launchX: number
  launchY: number
  dirX: number
  dirY: number
}

export interface Ring {
  spec: RingSpec
  particles: Particle[]
  /** points × TRAIL_LENGTH × FLOATS_PER_VERTEX, refilled in place each frame. */
  vertices: Float32Array
}

export interface Point {
  x: number
  y: number
}

export interface Swirl {
  rings: Ring[]
  /** One touched mark per particle, in ring order. */
  touched: Uint8Array
  pointer: Point
  follower: Point
  width: number
  height: number
  /** Base radius: 0.48 × the smaller side. */
  radius: number
  previousT: number | null
  trailsFilled: boolean
  /** Frame time of the blow-away's start in ms (the caller's clock), or null while turning. */
  blowStart: number | null
  launched: boolean
  lastTapMs: number
}

/** The particles, ring by ring, point by point, each taking two numbers of the seeded generator. */
export function createSwirl(seed: number = PARTICLE_SEED): Swirl {
  const random = mulberry32(seed)
  const rings = PARTICLE_RINGS.map((spec, ring): Ring => {
    const particles: Particle[] = []
    for (let point = 0; point < spec.points; point += 1) {
      const angle = random() * Math.PI * 2
      const jitter = (random() - 0.5) * (Math.PI / 18)
      particles.push({
        angle,
        ring,
        jitter,
        trail: new Float32Array(TRAIL_LENGTH * 2).fill(UNSET_TRAIL),
        launchX: 0,
        launchY: 0,
        dirX: 0,
        dirY: 0,
      })
    }
    return { spec, particles, vertices: new Float32Array(spec.points * TRAIL_LENGTH * FLOATS_PER_VERTEX) }
  })
  const total = rings.reduce((sum, ring) => sum + ring.particles.length, 0)
  return {
    rings,
    touched: new Uint8Array(total),
    pointer: { x: ABSENT, y: ABSENT },
    follower: { x: ABSENT, y: ABSENT },
    width: 0,
    height: 0,
    radius: 0,
    previousT: null,
    trailsFilled: false,
    blowStart: null,
    launched: false,
    lastTapMs: Number.NEGATIVE_INFINITY,
  }
}

/** Sets the logical size; a zero width or height is ignored. */
export function resizeSwirl(swirl: Swirl, width: number, height: number): void {
  if (width <= 0 || height <= 0) return
  swirl.width = width
  swirl.height = height
  swirl.radius = 0.48 * Math.min(width, height)
}

export const pointerPresent = (pointer: Point) => pointer.x >= ABSENT_BELOW

/**
 * Moves the follower a frame's worth (dt seconds): with the pointer present by k of the remaining
 * distance, without it towards the far corner by k × 0.06, where k = 1 − 0.008^dt.
 */
export function stepFollower(follower: Point, pointer: Point, dt: number): void {
  const k = 1 - 0.008 ** dt
  if (pointerPresent(pointer)) {
    follower.x += (pointer.x - follower.x) * k
    follower.y += (pointer.y - follower.y) * k
  } else {
    follower.x += (ABSENT - follower.x) * k * 0.06
    follower.y += (ABSENT - follower.y) * k * 0.06
  }
}

/**
 * The haptic rule for one particle: a tap when the pointer comes within 15 px of an untouched point
 * and the last tap of this background is more than 80 ms old; within 15 px the point is marked
 * touched (tap or not), beyond 20 px the mark clears. Returns whether to tap now.
 */
export function touchStep(swirl: Swirl, index: number, distance: number, nowMs: number): boolean {
  let tap = false
  if (distance < TOUCH_NEAR) {
    if (swirl.touched[index] === 0 && nowMs - swirl.lastTapMs > TAP_GAP_MS) {
      tap = true
      swirl.lastTapMs = nowMs
    }
    swirl.touched[index] = 1
  } else if (distance > TOUCH_FAR) {
    swirl.touched[index] = 0
  }
  return tap
}

/** Starts the blow-away at frame time `nowMs` (ms, the same clock as the frames). */
export function startBlowAway(swirl: Swirl, nowMs: number): void {
  swirl.blowStart = nowMs
}

/** A ring's fade while blowing away: seconds since the call → [0, 1]. */
export function ringFade(index: number, secondsSinceCall: number): number {
  const delay = RING_DELAY * index
  const q = Math.max(0, secondsSinceCall - delay)
  const progress = Math.min(q / (1.4 - delay), 1)
  return Math.max(0, 1 - progress ** 1.6 * 2.6)
}

export interface FrameResult {
  /** Whether the frame was drawn (false while the size is unknown). */
  drawn: boolean
  /** Rings still visible (fade above 0). */
  visibleRings: number
  /** Haptic taps this frame asks for (0 or 1). */
  taps: number
}

/**
 * One animation frame at time `t` (ms): advances the rings, trails, follower and blow-away, and fills
 * each ring's vertex array. `nowMs` is the clock of the tap gap (the frame time by default).
 */
export function stepSwirl(swirl: Swirl, t: number, nowMs: number = t): FrameResult {
  if (swirl.width === 0) return { drawn: false, visibleRings: swirl.rings.length, taps: 0 }
  const dt = swirl.previousT === null ? 0 : Math.min((t - swirl.previousT) / 1000, MAX_DT)
  swirl.previousT = t
  const cx = swirl.width / 2
  const cy = swirl.height / 2
  const R = swirl.radius

  stepFollower(swirl.follower, swirl.pointer, dt)

  const blowing = swirl.blowStart !== null
  const te = blowing ? Math.max(0, (t - swirl.blowStart!) / 1000) : 0
  if (blowing && !swirl.launched) {
    swirl.launched = true
    for (const ring of swirl.rings) {
      const r = ring.spec.radius * R
      for (const particle of ring.particles) {
        particle.launchX = cx + Math.cos(particle.angle) * r
        particle.launchY = cy + Math.sin(particle.angle) * r
        particle.dirX = Math.cos(particle.angle + particle.jitter)
        particle.dirY = Math.sin(particle.angle + particle.jitter)
      }
    }
  }

  if (!swirl.trailsFilled) {
    swirl.trailsFilled = true
    for (const ring of swirl.rings) {
      const r = ring.spec.radius * R
      for (const particle of ring.particles) {
        for (let j = TRAIL_LENGTH - 1; j >= 0; j -= 1) {
          const angle = particle.angle - ring.spec.speed * (1 / 60) * j
          particle.trail[j * 2] = cx + Math.cos(angle) * r
          particle.trail[j * 2 + 1] = cy + Math.sin(angle) * r
        }
      }
    }
  }

  const present = pointerPresent(swirl.pointer)
  const fx = swirl.follower.x
  const fy = swirl.follower.y
  let visibleRings = 0
  let taps = 0
  let index = 0
  swirl.rings.forEach((ring, i) => {
    const { spec, particles, vertices } = ring
    const r = spec.radius * R
    const delay = RING_DELAY * i
    const q = blowing ? Math.max(0, te - delay) : 0
    const fade = blowing ? ringFade(i, te) : 1
    if (fade > 0) visibleRings += 1
    const ramp = q < BLOW_RAMP ? q / BLOW_RAMP : 1
    let at = 0
    for (const particle of particles) {
      let x: number
      let y: number
      if (blowing) {
        const travel = BLOW_SPEED * q * ramp
        x = particle.launchX + particle.dirX * travel
        y = particle.launchY + particle.dirY * travel
      } else {
        particle.angle += spec.speed * dt
        x = cx + Math.cos(particle.angle) * r
        y = cy + Math.sin(particle.angle) * r
        const dx = fx - x
        const dy = fy - y
        const squared = dx * dx + dy * dy
        if (squared > 0.001 && squared < FOLLOWER_REACH * FOLLOWER_REACH) {
          const distance = Math.sqrt(squared)
          const pull = (1 - distance / FOLLOWER_REACH) ** 2 * FOLLOWER_PULL
          x += (dx / distance) * pull
          y += (dy / distance) * pull
        }
        if (present) {
          const distance = Math.hypot(swirl.pointer.x - x, swirl.pointer.y - y)
          if (touchStep(swirl, index, distance, nowMs)) taps += 1
        }
      }
      const trail = particle.trail
      trail.copyWithin(2, 0, TRAIL_LENGTH * 2 - 2)
      trail[0] = x
      trail[1] = y
      for (let j = 0; j < TRAIL_LENGTH; j += 1) {
        const fall = 1 - j / TRAIL_LENGTH
        vertices[at] = trail[j * 2]!
        vertices[at + 1] = trail[j * 2 + 1]!
        vertices[at + 2] = fall * fall * spec.opacity * fade
        at += FLOATS_PER_VERTEX
      }
      index += 1
    }
  })
  return { drawn: true, visibleRings, taps }
}
