#pragma once
// (`ext/`: small extensions of the standard library that the runtime needs
// and the standard does not give: here, the push-style stream of results.)
// TryAsyncStream<T>: a stream of results produced by one asynchronous routine,
// push-style. The routine gets a Yielder<T> and hands over each item with
// `if (!y.yield(std::move(item))) co_return {};` (false: the consumer stopped);
// it ends with success or an Error. The consumer runs the stream with for_each,
// which calls its sink with every item in order; an Error returned by the routine
// is always the last item. A sink returning false stops the stream: the routine
// sees its next yield refused and should return, later items (and its final
// error) are dropped, nothing is left half-delivered.
//
//   TryAsyncStream<T> s([captures](Yielder<T> y) -> Awaitable<Result<void>> {...});
//   co_await std::move(s).for_each([&](Result<T> item) { ...; return true; });
//   CO_TRY_LET(all, co_await std::move(s).try_collect());
//
// The routine is called once, when the stream is made (its frame is created, none
// of its body runs); it runs inside for_each, on the consumer's task. The routine
// object is kept with the stream at a fixed address, so a capturing lambda's
// captures stay valid for its whole run. A stream runs at most once: a second
// for_each finds it ended and delivers nothing.
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/src/error.hpp"
#include "core/src/rt/awaitable.hpp"

namespace vorn_core::ext::async_stream {

using error::Error;
using error::Result;
using rt::Awaitable;

namespace detail {

template <class T>
struct Channel {
  // The consumer's sink while for_each runs, else null.
  bool (*deliver)(void* sink, Result<T>&& item) = nullptr;
  void* sink = nullptr;
  bool stopped = false;

  bool push(Result<T>&& item) {
    if (stopped || !deliver) return false;
    if (!deliver(sink, std::move(item))) stopped = true;
    return !stopped;
  }
};

}  // namespace detail

template <class T>
class Yielder {
 public:
  explicit Yielder(std::shared_ptr<detail::Channel<T>> channel) : channel_(std::move(channel)) {}
  // Hands the item to the consumer now; false when the consumer has stopped.
  [[nodiscard]] bool yield(T item) { return channel_->push(Result<T>(std::move(item))); }
  bool stopped() const { return channel_->stopped; }

 private:
  std::shared_ptr<detail::Channel<T>> channel_;
};

template <class T>
class TryAsyncStream {
 public:
  using Item = Result<T>;
  using Routine = std::move_only_function<Awaitable<Result<void>>(Yielder<T>)>;

  template <class F>
    requires std::invocable<F&, Yielder<T>>
  explicit TryAsyncStream(F routine) : state_(std::make_shared<State>()) {
    state_->routine = Routine(std::move(routine));
    state_->future.emplace(state_->routine(Yielder<T>(state_->channel)));
  }

  // Runs the stream, calling sink(Result<T>) -> bool for every item.
  template <class Sink>
  Awaitable<void> for_each(Sink sink) && {
    auto state = state_;
    if (!state || !state->future) co_return;
    auto& channel = *state->channel;
    channel.sink = &sink;
    channel.deliver = [](void* s, Result<T>&& item) -> bool { return (*static_cast<Sink*>(s))(std::move(item)); };
    // Fused: the routine runs once, whatever happens next.
    auto future = std::move(*state->future);
    state->future.reset();
    Result<void> outcome = co_await std::move(future);
    if (!outcome && !channel.stopped) channel.deliver(channel.sink, Item(std::unexpected(std::move(outcome).error())));
    channel.deliver = nullptr;
    channel.sink = nullptr;
    channel.stopped = true;
  }

  // Every item, or the first error.
  Awaitable<Result<std::vector<T>>> try_collect() && {
    std::vector<T> items;
    std::optional<Error> failed;
    auto sink = [&items, &failed](Result<T> item) {
      if (!item) {
        failed.emplace(std::move(item).error());
        return false;
      }
      items.push_back(std::move(*item));
      return true;
    };
    auto run = std::move(*this).for_each(sink);
    co_await std::move(run);
    if (failed) co_return std::unexpected(std::move(*failed));
    co_return items;
  }

 private:
  struct State {
    std::shared_ptr<detail::Channel<T>> channel = std::make_shared<detail::Channel<T>>();
    Routine routine;
    std::optional<Awaitable<Result<void>>> future;
  };
  std::shared_ptr<State> state_;
};

}  // namespace vorn_core::ext::async_stream
