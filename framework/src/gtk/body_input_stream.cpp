#include "framework/src/gtk/body_input_stream.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace velmora::framework::gtk {
namespace {

// The stream's own state; GObject allocates the instance as plain memory, so it holds this
// through a pointer that init and finalize manage.
struct State {
  std::shared_ptr<SchemeBodyStream> body;
  std::string buffer;  // bytes read from `body` and not yet handed out: [begin, end)
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct VelmoraBodyInputStream {
  GInputStream parent;
  State* state;
};

struct VelmoraBodyInputStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(VelmoraBodyInputStream, velmora_body_input_stream, G_TYPE_INPUT_STREAM)

State& state_of(gpointer stream) { return *reinterpret_cast<VelmoraBodyInputStream*>(stream)->state; }

bool buffered(const State& state) { return state.begin != state.end; }

// Hands out buffered bytes, reading the next piece of the body first when none are left.
// GInputStream lets one operation run at a time, so nothing else touches the state meanwhile.
gssize read_some(State& state, void* out, gsize count, GError** error) {
  if (!buffered(state)) {
    if (!state.body) {
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CLOSED, "stream closed");
      return -1;
    }
    state.buffer.resize(kSchemeBodyPiece);
    auto got = state.body->read(state.buffer);
    if (!got) {
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, got.error().c_str());
      return -1;
    }
    state.begin = 0;
    state.end = *got;
  }
  const std::size_t n = std::min<std::size_t>(count, state.end - state.begin);
  std::memcpy(out, state.buffer.data() + state.begin, n);
  state.begin += n;
  return static_cast<gssize>(n);
}

gssize read_fn(GInputStream* stream, void* out, gsize count, GCancellable*, GError** error) {
  return read_some(state_of(stream), out, count, error);
}

struct ReadJob {
  void* out;
  gsize count;
};

void read_in_thread(GTask* task, gpointer stream, gpointer data, GCancellable*) {
  auto* job = static_cast<ReadJob*>(data);
  GError* error = nullptr;
  const gssize got = read_some(state_of(stream), job->out, job->count, &error);
  if (got < 0) {
    g_task_return_error(task, error);
  } else {
    g_task_return_int(task, got);
  }
}

void read_async(GInputStream* stream, void* out, gsize count, int priority, GCancellable* cancellable,
                GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_set_priority(task, priority);
  State& state = state_of(stream);
  if (buffered(state)) {
    // A copy from memory: answered here, the callback runs from the loop as GTask has it.
    GError* error = nullptr;
    const gssize got = read_some(state, out, count, &error);
    if (got < 0) {
      g_task_return_error(task, error);
    } else {
      g_task_return_int(task, got);
    }
  } else {
    g_task_set_task_data(task, new ReadJob{out, count}, [](gpointer job) { delete static_cast<ReadJob*>(job); });
    g_task_run_in_thread(task, read_in_thread);
  }
  g_object_unref(task);
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

gboolean close_fn(GInputStream* stream, GCancellable*, GError**) {
  State& state = state_of(stream);
  state.body.reset();
  state.buffer = std::string();
  state.begin = state.end = 0;
  return TRUE;
}

void finalize(GObject* object) {
  delete reinterpret_cast<VelmoraBodyInputStream*>(object)->state;
  G_OBJECT_CLASS(velmora_body_input_stream_parent_class)->finalize(object);
}

void velmora_body_input_stream_class_init(VelmoraBodyInputStreamClass* type) {
  G_OBJECT_CLASS(type)->finalize = finalize;
  auto* input = G_INPUT_STREAM_CLASS(type);
  input->read_fn = read_fn;
  input->read_async = read_async;
  input->read_finish = read_finish;
  input->close_fn = close_fn;
}

void velmora_body_input_stream_init(VelmoraBodyInputStream* stream) { stream->state = new State(); }

}  // namespace

GInputStream* body_input_stream_new(std::shared_ptr<SchemeBodyStream> body) {
  auto* stream = static_cast<VelmoraBodyInputStream*>(g_object_new(velmora_body_input_stream_get_type(), nullptr));
  stream->state->body = std::move(body);
  return G_INPUT_STREAM(stream);
}

}  // namespace velmora::framework::gtk
