"""A stand-in for the model's Messages API on 127.0.0.1, for the host suite: it answers each
POST to /v1/messages with the next turn of a script (text, or tool calls), as server-sent
events when the request asks for a stream, and keeps every request it was sent, so that a test
can read exactly what the model was told.

A conversation is told apart by the text of its first user message: each script is keyed by a
word in it (a subagent's conversation starts with the prompt its parent gave it). A turn's index
is the number of tool results the conversation holds so far. A request with no tools (a host's
side request, such as a title) is answered with a word of text.
"""

import http.server
import json
import threading


def _text_of(content):
    if isinstance(content, str):
        return content
    return " ".join(block.get("text", "") for block in content if isinstance(block, dict))


def _tool_results(messages):
    count = 0
    for message in messages:
        content = message.get("content")
        if isinstance(content, list):
            count += sum(1 for block in content
                         if isinstance(block, dict) and block.get("type") == "tool_result")
    return count


class Endpoint:
    """scripts: {key word: [turn, ...]}, each turn a list of blocks:
    {"text": "..."} or {"tool": "Bash", "input": {...}}."""

    def __init__(self, scripts):
        self.scripts = scripts
        self.requests = []
        self._lock = threading.Lock()
        self._ids = 0
        endpoint = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                self._send(404, "application/json", b"{}")

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length)
                try:
                    request = json.loads(body)
                except ValueError:
                    request = {}
                with endpoint._lock:
                    endpoint.requests.append({"path": self.path, "body": request,
                                              "text": body.decode("utf-8", "replace")})
                if "count_tokens" in self.path or not self.path.startswith("/v1/messages"):
                    self._send(200, "application/json", b'{"input_tokens": 10}')
                    return
                blocks = endpoint._turn(request)
                if request.get("stream"):
                    self._send(200, "text/event-stream", endpoint._events(request, blocks))
                else:
                    self._send(200, "application/json",
                               json.dumps(endpoint._message(request, blocks)).encode())

            def _send(self, status, kind, data):
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()

    def _turn(self, request):
        messages = request.get("messages") or []
        if not request.get("tools") or not messages:
            return [{"text": "ok"}]
        first = _text_of(messages[0].get("content", ""))
        for word, turns in self.scripts.items():
            if word in first:
                index = _tool_results(messages)
                return turns[index] if index < len(turns) else [{"text": "done"}]
        return [{"text": "done"}]

    def _blocks(self, blocks):
        made = []
        for block in blocks:
            if "text" in block:
                made.append({"type": "text", "text": block["text"]})
            else:
                with self._lock:
                    self._ids += 1
                    tool_id = "toolu_kib_%d" % self._ids
                made.append({"type": "tool_use", "id": tool_id, "name": block["tool"],
                             "input": block["input"]})
        return made

    def _message(self, request, blocks):
        content = self._blocks(blocks)
        stop = "tool_use" if any(b["type"] == "tool_use" for b in content) else "end_turn"
        return {"id": "msg_kib", "type": "message", "role": "assistant",
                "model": request.get("model", "model"), "content": content,
                "stop_reason": stop, "stop_sequence": None,
                "usage": {"input_tokens": 10, "output_tokens": 5}}

    def _events(self, request, blocks):
        message = self._message(request, blocks)
        content = message["content"]
        start = dict(message, content=[], stop_reason=None)
        events = [("message_start", {"type": "message_start", "message": start})]
        for index, block in enumerate(content):
            if block["type"] == "text":
                opened = {"type": "text", "text": ""}
                delta = {"type": "text_delta", "text": block["text"]}
            else:
                opened = {"type": "tool_use", "id": block["id"], "name": block["name"], "input": {}}
                delta = {"type": "input_json_delta", "partial_json": json.dumps(block["input"])}
            events.append(("content_block_start", {"type": "content_block_start", "index": index,
                                                   "content_block": opened}))
            events.append(("content_block_delta", {"type": "content_block_delta", "index": index,
                                                   "delta": delta}))
            events.append(("content_block_stop", {"type": "content_block_stop", "index": index}))
        events.append(("message_delta", {"type": "message_delta",
                                         "delta": {"stop_reason": message["stop_reason"],
                                                   "stop_sequence": None},
                                         "usage": {"output_tokens": 5}}))
        events.append(("message_stop", {"type": "message_stop"}))
        return "".join("event: %s\ndata: %s\n\n" % (name, json.dumps(data))
                       for name, data in events).encode()
