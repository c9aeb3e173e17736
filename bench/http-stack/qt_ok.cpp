// Minimal Qt HttpServer for bench/http-stack-choice: answers every POST with a short body.
#include <QCoreApplication>
#include <QHttpServer>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QHttpServer server;
    server.route("/api/v1/report/pc/llm", QHttpServerRequest::Method::Post, [](const QHttpServerRequest &) {
        return QHttpServerResponse("application/json", "{\"code\":0,\"msg\":\"ok\"}");
    });
    const quint16 port = server.listen(QHostAddress::LocalHost, argc > 1 ? QString(argv[1]).toUShort() : 0);
    QTextStream(stdout) << port << Qt::endl;
    return app.exec();
}
