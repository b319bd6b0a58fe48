#pragma once
// Completing a stored Asio completion handler from another thread: the handler runs on its
// own associated executor (a coroutine resumes where it was suspended), and its cancellation
// slot is cleared there first, on the thread that owns the slot.
//
// The post counts as work of the handler's context until it has returned: a post still wakes
// the context after the handler is queued, so without it the handler could run, its
// coroutine end and the context's owner see `run()` return and destroy the context while
// this thread is still inside it.
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <functional>
#include <tuple>
#include <utility>

namespace velmora::detail {

template <class Handler, class... Args>
void post_completion(Handler handler, Args... args) {
  const auto executor = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                            boost::asio::execution::outstanding_work.tracked);
  boost::asio::post(executor, [handler = std::move(handler), args = std::make_tuple(std::move(args)...)]() mutable {
    boost::asio::get_associated_cancellation_slot(handler).clear();
    std::apply([&](auto&... values) { std::move(handler)(std::move(values)...); }, args);
  });
}

}  // namespace velmora::detail
