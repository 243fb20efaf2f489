#include "transfer/TransferPage.h"

namespace tessarin::TransferPage {

const QString& html() {
    // A holding page until the conversation page is in place; the API below it is complete.
    static const QString page = QStringLiteral(R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tessarin 传输</title>
<style>
body { font-family: system-ui, -apple-system, "Noto Sans CJK SC", sans-serif; margin: 0;
       min-height: 100vh; display: flex; align-items: center; justify-content: center;
       background: #f5f5f7; color: #1d1d1f; }
main { max-width: 28em; padding: 2em; text-align: center; }
h1 { font-size: 1.4em; margin-bottom: 0.6em; }
p { line-height: 1.6; color: #555; }
</style>
</head>
<body>
<main>
<h1>Tessarin 传输</h1>
<p>已连接到这台电脑。完整的传输页面即将推出，届时可以在这里收发文字和文件。</p>
</main>
</body>
</html>
)");
    return page;
}

} // namespace tessarin::TransferPage
