// min_degree: greedy minimum-degree and minimum-fill elimination on a quotient
// graph, with elimination levels and dense vertices.
//
// The quotient graph holds variables (vertices not yet eliminated) and elements
// (eliminated pivots, each standing for the clique its variable list forms).  A
// variable's adjacency lists first its elements, then its variables.  Eliminating
// a pivot p forms the element Lp, the union of p's variables and of the variable
// lists of p's elements, which are absorbed into p.  The degrees of Lp's
// variables are then bounded from above (approximate external degrees: |Lp \ i|
// plus the external sizes |Le \ Lp| of i's other elements plus i's variables),
// variables left with nothing outside Lp are eliminated together with p, and
// variables with equal lists are merged into supervariables.  Lp is exactly the
// structure of p's column of L, so the statistics (column counts and their
// squares) are those of the factor under the resulting order.
//
// Scores live in 64 bits, clamped to [0, CHOL_BIGINT].  Variables of the current
// level sit in buckets by min(score, n): buckets below n are lists (the head is
// the most recently inserted variable, the next pivot of that bucket); bucket n
// is a heap ordered by (score, then, when the score is CHOL_BIGINT, the degree,
// then the latest insertion first), which picks the same pivot as a scan of a
// list in insertion order without a pass over its members.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "chol/ordering.h"
#include "runtime/runtime.h"

namespace {

constexpr int64_t kSatMax = INT64_MAX;

struct AmdState {
  Environment *env;          // allocator, work counter
  WorkCounter *counter;      // the environment's counter at entry
  int variant;               // 0 external degree, 1 approximate fill, 2 fill per input vertex
  int n;                     // vertices
  int64_t factor_nonzeros;   // running sum of the column counts (saturating)
  int64_t factor_work;       // running sum of the squared column counts (saturating)
  int *perm;                 // [n] out: vertex at each position
  int *position;             // [n] elimination position of each vertex, -1 until numbered
  int64_t *score;            // [n] bucket key of a variable
  int *degree;               // [n] variable: approximate external degree; element: weighted size when formed
  int *length;               // [n] entries of each adjacency list
  int **adjacency;           // [n] elements first, then variables; for an element its variables
  int *level;                // [n] elimination level
  int current_level;         // the level being eliminated
  int *list;                 // [n] the variables of the element being formed
  int list_count;            // entries of list
  int *head;                 // [n] first variable of each bucket below n, -1 when empty
  int *prev;                 // [n] bucket list links, -1 at the ends
  int *next;                 // [n]
  int *bucket_of;            // [n] bucket a variable sits in, -1 for none
  int lowest;                // no non-empty bucket below it
  int *heap;                 // [n] members of bucket n as a binary heap
  int *heap_at;              // [n] a member's heap slot
  int64_t *stamp;            // [n] insertion stamp of a member of bucket n
  int heap_size;             // members of bucket n
  int64_t next_stamp;        // the next insertion stamp
  int *element_count;        // [n] how many leading adjacency entries are elements
  int *status;               // [n] >0 weight; -1 element (size not yet computed); 0 eliminated with a pivot; -2 gone
  int *link;                 // [n] next input vertex of the same supervariable, -1 at the end
  int *tail;                 // [n] last input vertex of a supervariable's chain
  int *hash_table;           // [max(n, 7)] chain heads of the supervariable detection
  int *hash_chain;           // [n] next variable of a hash chain
  int *signature;            // [n] signature of a chained variable
  int *flags;                // [n] -1, or the variable whose list marks this entry
  int eliminated;            // vertices numbered so far
  int64_t work;              // work not yet charged
};

// Adds the column count c to both statistics, each saturating at 2^63-1.
void add_column(AmdState *s, int64_t c) {
  if (c < 0) c = 0;
  s->factor_nonzeros = s->factor_nonzeros > kSatMax - c ? kSatMax : s->factor_nonzeros + c;
  const int64_t sq = c > 3037000499LL ? kSatMax : c * c;
  s->factor_work = (sq == kSatMax || s->factor_work > kSatMax - sq) ? kSatMax : s->factor_work + sq;
}

// The heap order of bucket n: smaller first.
bool heap_before(const AmdState *s, int a, int b) {
  if (s->score[a] != s->score[b]) return s->score[a] < s->score[b];
  if (s->score[a] >= CHOL_BIGINT && s->degree[a] != s->degree[b]) return s->degree[a] < s->degree[b];
  return s->stamp[a] > s->stamp[b];
}

void heap_place(AmdState *s, int slot, int v) {
  s->heap[slot] = v;
  s->heap_at[v] = slot;
}

void heap_up(AmdState *s, int slot) {
  const int v = s->heap[slot];
  while (slot > 0) {
    const int up = (slot - 1) / 2;
    if (!heap_before(s, v, s->heap[up])) break;
    heap_place(s, slot, s->heap[up]);
    slot = up;
  }
  heap_place(s, slot, v);
}

void heap_down(AmdState *s, int slot) {
  const int v = s->heap[slot];
  for (;;) {
    int c = 2 * slot + 1;
    if (c >= s->heap_size) break;
    if (c + 1 < s->heap_size && heap_before(s, s->heap[c + 1], s->heap[c])) c++;
    if (!heap_before(s, s->heap[c], v)) break;
    heap_place(s, slot, s->heap[c]);
    slot = c;
  }
  heap_place(s, slot, v);
}

// Puts variable v at the head of bucket min(score, n).
void bucket_insert(AmdState *s, int v) {
  const int n = s->n;
  const int k = static_cast<int>(std::min<int64_t>(s->score[v], n));
  s->bucket_of[v] = k;
  if (k < n) {
    s->prev[v] = -1;
    s->next[v] = s->head[k];
    if (s->head[k] >= 0) s->prev[s->head[k]] = v;
    s->head[k] = v;
  } else {
    s->stamp[v] = s->next_stamp++;
    heap_place(s, s->heap_size++, v);
    heap_up(s, s->heap_size - 1);
  }
  if (k < s->lowest) s->lowest = k;
}

void bucket_remove(AmdState *s, int v) {
  const int k = s->bucket_of[v];
  if (k < 0) return;
  s->bucket_of[v] = -1;
  if (k < s->n) {
    if (s->prev[v] >= 0) s->next[s->prev[v]] = s->next[v];
    else s->head[k] = s->next[v];
    if (s->next[v] >= 0) s->prev[s->next[v]] = s->prev[v];
  } else {
    const int slot = s->heap_at[v];
    const int last = s->heap[--s->heap_size];
    if (slot < s->heap_size) {
      heap_place(s, slot, last);
      heap_up(s, slot);
      heap_down(s, s->heap_at[last]);
    }
  }
}

// Frees an element's list: it is absorbed.
void absorb(AmdState *s, int e) {
  s->length[e] = 0;
  s->status[e] = -2;
  mem_free_ptr(s->env->allocator, &s->adjacency[e]);
}

// Numbers the input vertices of v's supervariable from the current count on.
void number_supervariable(AmdState *s, int v) {
  for (int u = v; u >= 0; u = s->link[u]) {
    s->position[u] = s->eliminated++;
    s->work++;
  }
}

// The table size of the supervariable hash for x = min(4c, n): 7 below 10, the
// largest prime below d·10^k for 10^k <= x < 10^(k+1) with leading digit d, x
// itself from 10^8 on.
const int kHashPrimes[7][9] = {
    {7, 19, 29, 37, 47, 59, 67, 79, 89},
    {97, 199, 293, 397, 499, 599, 691, 797, 887},
    {997, 1999, 2999, 3989, 4999, 5987, 6997, 7993, 8999},
    {9973, 19997, 29989, 39989, 49999, 59999, 69997, 79999, 89989},
    {99991, 199999, 299993, 399989, 499979, 599999, 699967, 799999, 899981},
    {999983, 1999993, 2999999, 3999971, 4999999, 5999993, 6999997, 7999993, 8999993},
    {9999991, 19999999, 29999999, 39999983, 49999991, 59999999, 69999989, 79999987, 89999999},
};

int hash_size(int x) {
  if (x < 10) return 7;
  if (x >= 100000000) return x;
  int k = 0, d = x;
  while (d >= 10) {
    d /= 10;
    k++;
  }
  return kHashPrimes[k - 1][d - 1];
}

}  // namespace

// Forms the element of pivot p: its list (the variables of p's elements and p's
// own variables, their statuses negated) and the statistics of p's columns.
static void chol_amd_form_element(AmdState *s, int p) {
  const int wp = s->status[p];
  s->list_count = 0;
  int64_t L = 0;
  s->status[p] = -1;
  int *adj = s->adjacency[p];
  const int ec = s->element_count[p];
  for (int k = 0; k < ec; ++k) {
    const int e = adj[k];
    if (!s->adjacency[e] || s->status[e] == -2) continue;
    const int *le = s->adjacency[e];
    const int len = s->length[e];
    for (int j = 0; j < len; ++j) {
      const int v = le[j];
      if (s->status[v] > 0) {
        s->list[s->list_count++] = v;
        L += s->status[v];
        s->status[v] = -s->status[v];
      }
    }
    s->work += len + 1;
    absorb(s, e);
  }
  for (int k = ec; k < s->length[p]; ++k) {
    const int v = adj[k];
    if (s->status[v] > 0) {
      s->list[s->list_count++] = v;
      L += s->status[v];
      s->status[v] = -s->status[v];
    }
  }
  s->work += s->length[p];
  s->degree[p] = static_cast<int>(L);
  for (int l = 0; l < wp; ++l) {
    if (kSatMax - wp < L - l) {
      s->factor_nonzeros = s->factor_work = kSatMax;
      break;
    }
    add_column(s, L + wp - l);
  }
  for (int k = 0; k < s->list_count; ++k) {
    const int v = s->list[k];
    if (s->level[v] == s->current_level) bucket_remove(s, v);
  }
  s->work += s->list_count;
}

// The external sizes |Le \ Lp| of the elements adjacent to the list's variables;
// an element that Lp covers entirely is absorbed.
static void amd_external_sizes(AmdState *s) {
  for (int k = 0; k < s->list_count; ++k) {
    const int i = s->list[k];
    const int wi = -s->status[i];
    const int *adj = s->adjacency[i];
    const int ec = s->element_count[i];
    for (int j = 0; j < ec; ++j) {
      const int e = adj[j];
      const int st = s->status[e];
      if (st > 0) {
        const int r = st - wi;
        if (r <= 0) absorb(s, e);
        else s->status[e] = r;
      } else if (st == -1) {
        s->status[e] = std::max(0, s->degree[e] - wi);
      }
    }
    s->work += ec + 1;
  }
}

// Degree update and mass elimination for pivot p (see the file comment).
static void chol_amd_update_degrees(AmdState *s, int p) {
  const int64_t L = s->degree[p];
  const int n = s->n;
  s->length[p] = 0;
  int64_t M = 0;
  for (int k = 0; k < s->list_count; ++k) {
    const int i = s->list[k];
    if (s->length[i] == 0) continue;
    const int wi = -s->status[i];
    int64_t B = L + s->degree[i] - wi;
    if (B > n - s->eliminated) B = n - s->eliminated;
    int64_t t = L - wi;
    int *adj = s->adjacency[i];
    const int ec = s->element_count[i];
    const int len = s->length[i];
    int ne = 0;
    for (int j = 0; j < ec; ++j) {
      const int e = adj[j];
      if (s->status[e] > 0) {
        adj[ne++] = e;
        t += s->status[e];
      }
    }
    int nv = ne;
    for (int j = ec; j < len; ++j) {
      const int v = adj[j];
      if (s->status[v] > 0) {
        adj[nv++] = v;
        t += s->status[v];
      }
    }
    s->work += len + 1;
    if (nv > 0 || s->level[i] != s->level[p]) {
      // p becomes i's first element: the old first element moves to the first
      // variable slot, the old first variable to the end.
      if (nv > ne) adj[nv] = adj[ne];
      if (ne > 0) adj[ne] = adj[0];
      adj[0] = p;
      s->element_count[i] = ne + 1;
      s->length[i] = nv + 1;
      s->degree[i] = static_cast<int>(std::max<int64_t>(0, std::min(t, B)));
    } else {
      // Nothing outside Lp: i is eliminated together with p.
      s->element_count[i] = 0;
      s->length[i] = 0;
      for (int m = 0; m < wi; ++m) add_column(s, L - M - m);
      number_supervariable(s, i);
      s->status[i] = 0;
      M += wi;
    }
  }
  for (int k = 0; k < s->list_count; ++k) {
    const int i = s->list[k];
    if (s->status[i] < 0) s->status[i] = -s->status[i];
    const int *adj = s->adjacency[i];
    for (int j = 0; j < s->element_count[i]; ++j) s->status[adj[j]] = -1;
    s->work += s->element_count[i] + 1;
  }
}

// Merges variables of the list whose adjacency lists are equal (same level).
static void chol_amd_find_supervariables(AmdState *s, int count, const int *list) {
  const int n = s->n;
  const int P = hash_size(static_cast<int>(std::min<int64_t>(4LL * count, n)));
  for (int k = 0; k < P; ++k) s->hash_table[k] = -1;
  s->work += P;
  for (int k = 0; k < count; ++k) {
    const int i = list[k];
    const int len = s->length[i];
    if (len == 0) continue;
    int *adj = s->adjacency[i];
    int64_t sum = 0;
    uint32_t e = 0, f = 0;
    for (int j = 0; j < len; ++j) {
      const int a = adj[j];
      sum += a;
      e ^= static_cast<uint32_t>(len) * static_cast<uint32_t>(a);
      f ^= static_cast<uint32_t>(a);
    }
    const int sig = static_cast<int>(n < 65536 ? (f << 16) | (e & 0xffffu) : e);
    int b = static_cast<int>(sum % P);
    if (b < 0) b += P;
    s->work += len + 1;
    bool flagged = false, merged = false;
    for (int m = s->hash_table[b]; m >= 0; m = s->hash_chain[m]) {
      s->work++;
      if (s->length[m] != len || s->level[m] != s->level[i] || s->signature[m] != sig) continue;
      if (!flagged) {
        for (int j = 0; j < len; ++j) s->flags[adj[j]] = i;
        flagged = true;
      }
      const int *am = s->adjacency[m];
      bool all = true;
      for (int j = 0; j < len && all; ++j) all = s->flags[am[j]] == i;
      s->work += len;
      if (!all) continue;
      for (int j = 0; j < len; ++j) s->flags[adj[j]] = -1;
      flagged = false;
      s->link[s->tail[m]] = i;
      s->tail[m] = s->tail[i];
      s->status[m] += s->status[i];
      s->degree[m] -= s->status[i];
      s->length[i] = 0;
      s->status[i] = -2;
      mem_free_ptr(s->env->allocator, &s->adjacency[i]);
      merged = true;
      break;
    }
    if (flagged)
      for (int j = 0; j < len; ++j) s->flags[adj[j]] = -1;
    if (!merged) {
      s->signature[i] = sig;
      s->hash_chain[i] = s->hash_table[b];
      s->hash_table[b] = i;
    }
  }
}

// New scores of the list's variables, the current level's back into their
// buckets; the list becomes p's element list.  0 or 1001.
static int chol_amd_update_scores(AmdState *s, int p) {
  int c = 0;
  int64_t Lw = 0;
  for (int k = 0; k < s->list_count; ++k) {
    const int i = s->list[k];
    if (s->length[i] == 0) continue;
    s->list[c++] = i;
    Lw += s->status[i];
  }
  s->list_count = c;
  for (int k = 0; k < c; ++k) {
    const int i = s->list[k];
    const int64_t d = s->degree[i], w = s->status[i];
    int64_t sc;
    if (s->variant == 0) {
      sc = d;
    } else if (d > 44999) {
      sc = CHOL_BIGINT;
    } else {
      const int64_t r = Lw - w;
      sc = (d * (d - 1) - r * (r - 1)) / 2;
      if (s->variant == 2) sc /= w;
    }
    s->score[i] = std::clamp<int64_t>(sc, 0, CHOL_BIGINT);
    if (s->level[i] == s->current_level) bucket_insert(s, i);
  }
  s->work += c + 1;
  if (!mem_resize_n(s->env->allocator, &s->adjacency[p], c)) return VRNERR_NO_MEMORY;
  if (c) std::memcpy(s->adjacency[p], s->list, sizeof(int) * static_cast<size_t>(c));
  s->length[p] = c;
  s->element_count[p] = 0;
  return 0;
}

int chol_order_amd(Environment *env, int variant, int n, int *lengths, int **adjacency, int *levels, int *perm,
                   int *position, int64_t *factor_nonzeros, int64_t *factor_work, Stopwatch *stopwatch,
                   int keep_dense) {
  *factor_nonzeros = 0;
  *factor_work = 0;
  Allocator *a = env->allocator;
  AmdState st{};
  AmdState *s = &st;
  s->env = env;
  s->counter = env_counter(env);
  s->variant = variant;
  s->n = n;
  s->perm = perm;
  s->position = position;
  s->length = lengths;
  s->adjacency = adjacency;
  s->level = levels;
  int status = 0;
  const int64_t nn = n > 0 ? n : 1;
  s->score = mem_alloc_n<int64_t>(env, nn);
  s->stamp = mem_alloc_n<int64_t>(env, nn);
  int **ints[] = {&s->degree, &s->head, &s->prev, &s->next, &s->bucket_of, &s->heap, &s->heap_at, &s->element_count,
                  &s->status, &s->link, &s->tail, &s->list, &s->hash_chain, &s->signature, &s->flags};
  bool ok = s->score && s->stamp;
  for (int **p : ints) {
    *p = mem_alloc_n<int>(env, nn + 1);
    ok = ok && *p;
  }
  s->hash_table = mem_alloc_n<int>(env, std::max(n, 7));
  ok = ok && s->hash_table;
  if (!ok) {
    status = VRNERR_NO_MEMORY;
  } else {
    int h = 0;
    for (int v = 0; v < n; ++v) {
      s->head[v] = -1;
      s->status[v] = 1;
      s->link[v] = -1;
      s->tail[v] = v;
      s->flags[v] = -1;
      s->position[v] = -1;
      s->bucket_of[v] = -1;
      s->element_count[v] = 0;
      h = std::max(h, levels[v]);
      const int64_t d = lengths[v];
      s->degree[v] = lengths[v];
      s->score[v] = variant == 0 ? d : (d < 45000 ? d * (d - 1) / 2 : CHOL_BIGINT);
    }
    s->work += 4LL * n;
    // Dense vertices: degree above 20 times the average, on the highest level.
    if (!keep_dense && n > 0) {
      int64_t sum = 0;
      for (int v = 0; v < n; ++v) sum += lengths[v];
      const int64_t G = 20 * (sum / n);
      int j = 0;
      for (int v = 0; v < n; ++v) {
        if (levels[v] != h || s->degree[v] <= G) continue;
        levels[v] = h + 1;
        s->position[v] = n - 1 - j++;
        lengths[v] = 0;
        s->status[v] = -2;
        mem_free_ptr(a, &adjacency[v]);
      }
      if (j > 0) {
        for (int v = 0; v < n; ++v) {
          if (!adjacency[v]) continue;
          int *adj = adjacency[v];
          int len = lengths[v];
          for (int k = 0; k < len;) {
            if (levels[adj[k]] == h + 1) adj[k] = adj[--len];
            else k++;
          }
          s->work += lengths[v];
          lengths[v] = len;
        }
      }
    }
    int64_t target = 0;
    const bool show = env->bar_params && env->bar_params->bardisplay > 0 && stopwatch;
    for (int lv = 0; lv <= h && status == 0; ++lv) {
      s->current_level = lv;
      for (int v = 0; v < n; ++v) {
        if (levels[v] != lv || s->status[v] <= 0) continue;
        bucket_insert(s, v);
        target += s->status[v];
      }
      s->work += n;
      while (s->eliminated < target) {
        while (s->lowest < n && s->head[s->lowest] < 0) s->lowest++;
        if (s->lowest >= n && s->heap_size == 0) break;  // cannot happen: every variable is in a bucket
        if (show && clk_ticks_interval_passed(env, stopwatch, -1))
          clk_print_elapsed(env, env->channel_ptr[2], "Elapsed ordering time = ", stopwatch, -1, nullptr);
        const int p = s->lowest < n ? s->head[s->lowest] : s->heap[0];
        bucket_remove(s, p);
        number_supervariable(s, p);
        chol_amd_form_element(s, p);
        amd_external_sizes(s);
        chol_amd_update_degrees(s, p);
        chol_amd_find_supervariables(s, s->list_count, s->list);
        status = chol_amd_update_scores(s, p);
        clk_charge(s->counter, static_cast<uint64_t>(s->work));
        s->work = 0;
        if (status) break;
        status = env_check_termination(env);
        if (status) break;
      }
    }
    if (status == 0) {
      for (int k = 0; k < n; ++k) perm[k] = -1;
      for (int v = 0; v < n; ++v)
        if (position[v] >= 0 && position[v] < n) perm[position[v]] = v;
      s->work += 2LL * n;
    }
  }
  for (int v = 0; v < n; ++v) mem_free_ptr(a, &adjacency[v]);
  s->work += n;
  clk_charge(s->counter, static_cast<uint64_t>(s->work));
  for (int **p : ints) mem_free_ptr(a, p);
  mem_free_ptr(a, &s->hash_table);
  mem_free_ptr(a, &s->score);
  mem_free_ptr(a, &s->stamp);
  *factor_nonzeros = s->factor_nonzeros;
  *factor_work = s->factor_work;
  return status;
}
